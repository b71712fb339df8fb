#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vantrel {

class Job;

// Asked now and then while a database call runs; returns true to ask for the
// call to be cancelled. It only answers: a job's wait hands the window back
// to the event loop by itself.
using DbWaitHook = std::function<bool()>;


struct WatchOutcome {
    bool cancelled = false; // the hook asked for it
    bool timedOut = false;  // the time limit ran out
    // The task had not ended soon after the cancel (a server that stopped
    // answering); the wait gave up on it and it finishes on its own.
    bool abandoned = false;
    // A cancel went to the call: whatever it returned is an interruption.
    bool cancelSent = false;
    std::exception_ptr failure; // what the task raised, if anything
};

// The one thread that makes every ODBC call of one connection. Drivers keep
// locks across calls (the MariaDB driver holds its connection lock while a
// result is pending), so all calls on a connection come from one thread,
// while the thread that asked keeps its event loop running.
class DbExecutor {
public:
    DbExecutor();
    ~DbExecutor();
    DbExecutor(const DbExecutor &) = delete;
    DbExecutor &operator=(const DbExecutor &) = delete;

    struct Job;
    using Ticket = std::shared_ptr<Job>;

    // Queues task and returns at once; wait() collects it. Called from the
    // executor thread, the task runs inline.
    Ticket post(std::function<void()> task);

    // Waits for a posted task, asking hook meanwhile. When the hook or the
    // waiting job asks for it or timeoutSeconds (0 = none) pass, cancel() is
    // called once from this thread if the task still runs (it must make the
    // task return soon) and the wait goes on. Inside a job the job steps
    // aside until the task ends (the window's thread never blocks); outside
    // one the thread blocks.
    // What the task raised comes back in the outcome. With abandonAfterMs
    // (>= 0) the wait gives up that long after the cancel: a task that has
    // not started by then never runs, one that runs finishes by itself, so it
    // must own everything it touches after its blocking call returns.
    WatchOutcome wait(const Ticket &ticket, const std::function<void()> &cancel, int timeoutSeconds,
                      const DbWaitHook &hook, int abandonAfterMs = -1);

    // Runs task on the executor thread and waits for it; an exception it
    // raises is raised here. Called from the executor thread, it runs inline.
    void run(const std::function<void()> &task);

    // post() and wait() in one.
    WatchOutcome runWatched(const std::function<void()> &task, const std::function<void()> &cancel,
                            int timeoutSeconds, const DbWaitHook &hook);

    // Whether a posted task has ended.
    bool finished(const Ticket &ticket);

private:
    void loop();
    WatchOutcome suspendUntilDone(vantrel::Job &job, const Ticket &ticket, const std::function<void()> &cancel,
                                  int timeoutSeconds, const DbWaitHook &hook, int abandonAfterMs);
    WatchOutcome blockUntilDone(const Ticket &ticket, const std::function<void()> &cancel, int timeoutSeconds,
                                const DbWaitHook &hook, int abandonAfterMs);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Ticket> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace vantrel
