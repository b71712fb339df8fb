#pragma once

#include "Task.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vantrel {

// Asked now and then while a database call runs; returns true to ask for the
// call to be cancelled. It only answers: the wait hands the window back to
// the event loop by itself.
using DbWaitHook = std::function<bool()>;


struct WatchOutcome {
    bool cancelled = false; // the hook or the work asked for it
    bool timedOut = false;  // the time limit ran out
    // The task had not ended soon after the cancel (a server that stopped
    // answering); the wait gave up on it and it finishes on its own.
    bool abandoned = false;
    // A cancel went to the call: whatever it returned is an interruption.
    bool cancelSent = false;
    std::exception_ptr failure; // what the task raised, if anything
};

// The one thread that makes every engine call of one connection. Drivers keep
// locks across calls, and the client libraries keep no lock at all around a
// connection, so all calls on a connection come from one thread, while the
// window's thread keeps its event loop running.
class DbExecutor {
public:
    DbExecutor();
    ~DbExecutor();
    DbExecutor(const DbExecutor &) = delete;
    DbExecutor &operator=(const DbExecutor &) = delete;

    struct Call;
    using Ticket = std::shared_ptr<Call>;

    // Queues task and returns at once; wait() collects it. Called from the
    // executor thread, the task runs inline.
    Ticket post(std::function<void()> task);

    // Waits for a posted task, asking hook meanwhile; the work steps aside
    // until the task ends (the window's thread never blocks for long). When
    // the hook or the work asks for it or timeoutSeconds (0 = none) pass,
    // cancel() is called once from this thread if the task still runs (it
    // must make the task return soon) and the wait goes on.
    // What the task raised comes back in the outcome. With abandonAfterMs
    // (>= 0) the wait gives up that long after the cancel: a task that has
    // not started by then never runs, one that runs finishes by itself, so it
    // must own everything it touches after its blocking call returns.
    // When the waiting work is ended where it waits (its window went), the
    // cancel goes out if it has not yet and the task is waited for here,
    // the same give-up included: the task may use what the work held.
    Task<WatchOutcome> wait(Ticket ticket, std::function<void()> cancel, int timeoutSeconds, DbWaitHook hook,
                            int abandonAfterMs = -1);

    // Runs task on the executor thread and waits for it; an exception it
    // raises is raised here.
    Task<> run(std::function<void()> task);

    // post() and wait() in one.
    Task<WatchOutcome> runWatched(std::function<void()> task, std::function<void()> cancel, int timeoutSeconds,
                                  DbWaitHook hook);

    // For teardown only (destructors, Close(), letting go of a connection),
    // where nothing can wait: runs task on the executor thread and blocks
    // this thread until it has ended; an exception it raises is raised here.
    // Called from the executor thread, it runs inline.
    void runToEndHere(std::function<void()> task);
    // For teardown only: blocks until a posted task has ended. With cancel,
    // it is sent at once if the task still runs, and the wait gives up
    // abandonAfterMs (>= 0) after it; returns whether it gave up.
    bool finishHere(const Ticket &ticket, const std::function<void()> &cancel, int abandonAfterMs = -1);

    // Whether a posted task has ended.
    bool finished(const Ticket &ticket);
    // Whether a wait gave up on the task before it ended.
    bool givenUp(const Ticket &ticket);

private:
    using Clock = std::chrono::steady_clock;
    void loop();
    // Blocks until the task ends; once a cancel went out (at cancelledAt)
    // gives up abandonAfterMs after it. Returns whether it gave up.
    bool blockUntilDone(const Ticket &ticket, bool cancelSent, Clock::time_point cancelledAt, int abandonAfterMs);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Ticket> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace vantrel
