#include "DbExecutor.h"

#include "EventLoop.h"
#include "Job.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

namespace vantrel {

struct DbExecutor::Job {
    std::function<void()> task;
    std::exception_ptr failure;
    bool done = false;
    bool abandoned = false; // given up on before it started: never runs
    std::condition_variable finished;
    std::weak_ptr<vantrel::Job> waiter; // a job to wake when the task ends
};

DbExecutor::DbExecutor() : thread_([this] { loop(); }) {}

DbExecutor::~DbExecutor()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void DbExecutor::loop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty())
            return;
        Ticket job = jobs_.front();
        jobs_.pop_front();
        if (job->abandoned) {
            job->done = true;
            continue;
        }
        lock.unlock();
        try {
            job->task();
        } catch (...) {
            job->failure = std::current_exception();
        }
        lock.lock();
        job->done = true;
        job->finished.notify_all();
        if (auto waiter = job->waiter.lock())
            waiter->wake();
    }
}

void DbExecutor::run(const std::function<void()> &task)
{
    WatchOutcome outcome = runWatched(task, {}, 0, {});
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
}

DbExecutor::Ticket DbExecutor::post(std::function<void()> task)
{
    auto job = std::make_shared<Job>();
    job->task = std::move(task);
    if (std::this_thread::get_id() == thread_.get_id()) {
        try {
            job->task();
        } catch (...) {
            job->failure = std::current_exception();
        }
        job->done = true;
        return job;
    }
    std::lock_guard lock(mutex_);
    jobs_.push_back(job);
    wake_.notify_all();
    return job;
}

WatchOutcome DbExecutor::runWatched(const std::function<void()> &task, const std::function<void()> &cancel,
                                    int timeoutSeconds, const DbWaitHook &hook)
{
    return wait(post(task), cancel, timeoutSeconds, hook);
}

bool DbExecutor::finished(const Ticket &ticket)
{
    std::lock_guard lock(mutex_);
    return ticket->done;
}

WatchOutcome DbExecutor::wait(const Ticket &ticket, const std::function<void()> &cancel, int timeoutSeconds,
                              const DbWaitHook &hook, int abandonAfterMs)
{
    vantrel::Job *job = vantrel::Job::current();
    if (job && !job->draining() && std::this_thread::get_id() != thread_.get_id())
        return suspendUntilDone(*job, ticket, cancel, timeoutSeconds, hook, abandonAfterMs);
    return blockUntilDone(ticket, cancel, timeoutSeconds, hook, abandonAfterMs);
}

namespace {
// Whether the wait should send its cancel now, and why.
struct CancelDecision {
    bool cancelled = false;
    bool timedOut = false;
    bool any() const { return cancelled || timedOut; }
};
} // namespace

WatchOutcome DbExecutor::suspendUntilDone(vantrel::Job &job, const Ticket &ticket, const std::function<void()> &cancel,
                                          int timeoutSeconds, const DbWaitHook &hook, int abandonAfterMs)
{
    using Clock = std::chrono::steady_clock;
    WatchOutcome outcome;
    {
        std::lock_guard lock(mutex_);
        ticket->waiter = job.weak_from_this();
    }
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    // The job is woken when the task ends, when it is cancelled, and by
    // these timers: the time-out, the give-up after a cancel, and a slow
    // poll of the caller's own cancel question.
    // Each timer is set again while what it waits for has not come: a timer
    // may fire a little before its time.
    const auto timer = [&job](QTimer &timer) {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [&job] { job.wake(); });
    };
    const auto remainingMs = [](Clock::time_point until) {
        return int(std::max<qint64>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count() + 1));
    };
    QTimer timeout;
    timer(timeout);
    QTimer poll;
    timer(poll);
    QTimer giveUp;
    timer(giveUp);

    bool decided = false; // cancelled or timed out: asked once
    bool cancelSent = false;
    Clock::time_point cancelledAt;
    for (;;) {
        // A call that ends within what is left of the slice (the next rows
        // of a fetch) is waited for here: stepping aside for it would give
        // the loop a pass it does not need yet.
        if (const int left = decided ? 0 : sliceMsLeft(); left > 0 && !job.cancelRequested()) {
            std::unique_lock lock(mutex_);
            ticket->finished.wait_for(lock, std::chrono::milliseconds(left), [&] { return ticket->done; });
        }
        if (finished(ticket))
            break;
        if (job.draining()) // the window went: finish the wait without the loop
            return blockUntilDone(ticket, cancel, 0, [] { return true; }, abandonAfterMs < 0 ? -1 : 0);
        if (!decided) {
            CancelDecision decision;
            decision.cancelled = job.cancelRequested() || (hook && hook());
            decision.timedOut = !decision.cancelled && timeoutSeconds > 0 && Clock::now() >= deadline;
            if (decision.any()) {
                decided = true;
                outcome.cancelled = decision.cancelled;
                outcome.timedOut = decision.timedOut;
                if (cancel) {
                    // Only a call still running is cancelled: a cancel that
                    // reached a finished statement would close what it
                    // returned under the next call.
                    if (finished(ticket))
                        break;
                    cancel();
                    cancelSent = true;
                    outcome.cancelSent = true;
                    cancelledAt = Clock::now();
                }
            }
        }
        if (cancelSent && abandonAfterMs >= 0 &&
            Clock::now() - cancelledAt >= std::chrono::milliseconds(abandonAfterMs)) {
            std::lock_guard lock(mutex_);
            if (!ticket->done) {
                ticket->abandoned = true;
                outcome.abandoned = true;
                return outcome;
            }
        }
        if (!decided && hook && !poll.isActive())
            poll.start(20);
        if (!decided && timeoutSeconds > 0 && !timeout.isActive())
            timeout.start(remainingMs(deadline));
        if (cancelSent && abandonAfterMs >= 0 && !giveUp.isActive())
            giveUp.start(remainingMs(cancelledAt + std::chrono::milliseconds(abandonAfterMs)));
        job.suspend();
        restartSlice();
    }
    std::lock_guard lock(mutex_);
    outcome.failure = ticket->failure;
    return outcome;
}

WatchOutcome DbExecutor::blockUntilDone(const Ticket &ticket, const std::function<void()> &cancel,
                                        int timeoutSeconds, const DbWaitHook &hook, int abandonAfterMs)
{
    WatchOutcome outcome;
    Job &job = *ticket;
    std::unique_lock lock(mutex_);
    const bool watched = hook || timeoutSeconds > 0;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    bool cancelSent = false;
    Clock::time_point cancelledAt;
    while (!job.done) {
        if (!watched) {
            job.finished.wait(lock, [&] { return job.done; });
            break;
        }
        if (job.finished.wait_for(lock, std::chrono::milliseconds(5), [&] { return job.done; }))
            break;
        lock.unlock();
        const bool asked = hook && hook();
        if (!cancelSent) {
            outcome.cancelled = asked;
            outcome.timedOut = !asked && timeoutSeconds > 0 && Clock::now() >= deadline;
            if ((outcome.cancelled || outcome.timedOut) && cancel) {
                lock.lock();
                const bool done = job.done;
                lock.unlock();
                if (done) {
                    lock.lock();
                    break;
                }
                cancel();
                cancelSent = true;
                outcome.cancelSent = true;
                cancelledAt = Clock::now();
            }
        }
        lock.lock();
        if (cancelSent && abandonAfterMs >= 0 && !job.done &&
            Clock::now() - cancelledAt >= std::chrono::milliseconds(abandonAfterMs)) {
            job.abandoned = true;
            outcome.abandoned = true;
            return outcome;
        }
    }
    outcome.failure = job.failure;
    return outcome;
}

} // namespace vantrel
