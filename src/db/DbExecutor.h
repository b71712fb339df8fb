#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vantrel {

// Called about every 5 ms while a database call blocks; returns true to ask
// for the call to be cancelled. The window installs one that keeps the event
// loop running, so a long statement never freezes it.
using DbWaitHook = std::function<bool()>;

// The hook new connections start with (none until the program installs one).
void setDefaultWaitHook(DbWaitHook hook);
const DbWaitHook &defaultWaitHook();

struct WatchOutcome {
    bool cancelled = false; // the hook asked for it
    bool timedOut = false;  // the time limit ran out
    // The task had not ended soon after the cancel (a server that stopped
    // answering); the wait gave up on it and it finishes on its own.
    bool abandoned = false;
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

    // Waits for a posted task, calling hook meanwhile. When the hook asks
    // for it or timeoutSeconds (0 = none) pass, cancel() is called once from
    // this thread (it must make the task return soon) and the wait goes on.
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

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Ticket> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace vantrel
