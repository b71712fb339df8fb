#include "DbExecutor.h"

#include "EventLoop.h"

#include <QTimer>

#include <algorithm>
#include <thread>

namespace vantrel {

struct DbExecutor::Call {
    std::function<void()> task;
    std::exception_ptr failure;
    bool done = false;
    bool abandoned = false; // given up on; before it started it never runs
    std::condition_variable finished;
    WorkToken waiter; // the work to wake when the task ends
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
        Ticket call = jobs_.front();
        jobs_.pop_front();
        if (call->abandoned) {
            call->done = true;
            call->task = nullptr;
            continue;
        }
        lock.unlock();
        try {
            call->task();
        } catch (...) {
            call->failure = std::current_exception();
        }
        // What the task holds (a statement, say) goes here, on the thread
        // that makes every call of the connection, not wherever the last
        // ticket happens to go.
        call->task = nullptr;
        lock.lock();
        call->done = true;
        call->finished.notify_all();
        call->waiter.wake();
    }
}

DbExecutor::Ticket DbExecutor::post(std::function<void()> task)
{
    auto call = std::make_shared<Call>();
    call->task = std::move(task);
    if (std::this_thread::get_id() == thread_.get_id()) {
        try {
            call->task();
        } catch (...) {
            call->failure = std::current_exception();
        }
        call->task = nullptr;
        call->done = true;
        return call;
    }
    std::lock_guard lock(mutex_);
    jobs_.push_back(call);
    wake_.notify_all();
    return call;
}

Task<> DbExecutor::run(std::function<void()> task)
{
    const WatchOutcome outcome = co_await wait(post(std::move(task)), {}, 0, {});
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
}

Task<WatchOutcome> DbExecutor::runWatched(std::function<void()> task, std::function<void()> cancel,
                                          int timeoutSeconds, DbWaitHook hook)
{
    co_return co_await wait(post(std::move(task)), std::move(cancel), timeoutSeconds, std::move(hook));
}

void DbExecutor::runToEndHere(std::function<void()> task)
{
    const Ticket ticket = post(std::move(task));
    blockUntilDone(ticket, false, {}, -1);
    std::lock_guard lock(mutex_);
    if (ticket->failure)
        std::rethrow_exception(ticket->failure);
}

bool DbExecutor::finishHere(const Ticket &ticket, const std::function<void()> &cancel, int abandonAfterMs)
{
    if (finished(ticket))
        return false;
    if (!cancel)
        return blockUntilDone(ticket, false, {}, -1);
    cancel();
    return blockUntilDone(ticket, true, Clock::now(), abandonAfterMs);
}

bool DbExecutor::finished(const Ticket &ticket)
{
    std::lock_guard lock(mutex_);
    return ticket->done;
}

bool DbExecutor::givenUp(const Ticket &ticket)
{
    std::lock_guard lock(mutex_);
    return ticket->abandoned;
}

bool DbExecutor::blockUntilDone(const Ticket &ticket, bool cancelSent, Clock::time_point cancelledAt,
                                int abandonAfterMs)
{
    std::unique_lock lock(mutex_);
    const auto done = [&] { return ticket->done; };
    if (!cancelSent || abandonAfterMs < 0) {
        ticket->finished.wait(lock, done);
        return false;
    }
    if (ticket->finished.wait_until(lock, cancelledAt + std::chrono::milliseconds(abandonAfterMs), done))
        return false;
    ticket->abandoned = true;
    return true;
}

namespace {
// Whether the wait should send its cancel now, and why.
struct CancelDecision {
    bool cancelled = false;
    bool timedOut = false;
    bool any() const { return cancelled || timedOut; }
};
} // namespace

Task<WatchOutcome> DbExecutor::wait(Ticket ticket, std::function<void()> cancel, int timeoutSeconds, DbWaitHook hook,
                                    int abandonAfterMs)
{
    WatchOutcome outcome;
    const WorkToken token = co_await workToken();
    {
        std::lock_guard lock(mutex_);
        ticket->waiter = token;
    }
    // The work may be ended where it waits (its window went): the task may
    // still use what the work holds, so it is cancelled and waited for here
    // before the work's locals go, as the wait itself would have.
    struct Unfinished {
        DbExecutor &executor;
        const Ticket &ticket;
        const std::function<void()> &cancel;
        int abandonAfterMs;
        bool settled = false;
        bool cancelSent = false;
        Clock::time_point cancelledAt{};
        ~Unfinished()
        {
            if (settled || executor.finished(ticket))
                return;
            if (!cancelSent && cancel) {
                cancel();
                cancelSent = true;
                cancelledAt = Clock::now();
            }
            executor.blockUntilDone(ticket, cancelSent, cancelledAt, abandonAfterMs);
        }
    } unfinished{*this, ticket, cancel, abandonAfterMs};

    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    // The work is woken when the task ends, when it is cancelled, and by
    // these timers: the time-out, the give-up after a cancel, and a slow
    // poll of the caller's own cancel question.
    // Each timer is set again while what it waits for has not come: a timer
    // may fire a little before its time.
    const auto wakeOn = [&token](QTimer &timer) {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [token] { token.wake(); });
    };
    const auto remainingMs = [](Clock::time_point until) {
        return int(std::max<qint64>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count() + 1));
    };
    QTimer timeout;
    wakeOn(timeout);
    QTimer poll;
    wakeOn(poll);
    QTimer giveUp;
    wakeOn(giveUp);

    bool decided = false; // cancelled or timed out: asked once
    for (;;) {
        // A call that ends within what is left of the slice (the next rows
        // of a fetch) is waited for here: stepping aside for it would give
        // the loop a pass it does not need yet.
        if (const int left = decided ? 0 : sliceMsLeft(); left > 0 && !token.cancelRequested()) {
            std::unique_lock lock(mutex_);
            ticket->finished.wait_for(lock, std::chrono::milliseconds(left), [&] { return ticket->done; });
        }
        if (finished(ticket))
            break;
        if (!decided) {
            CancelDecision decision;
            decision.cancelled = token.cancelRequested() || (hook && hook());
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
                    unfinished.cancelSent = true;
                    outcome.cancelSent = true;
                    unfinished.cancelledAt = Clock::now();
                }
            }
        }
        const bool mayGiveUp = unfinished.cancelSent && abandonAfterMs >= 0;
        if (mayGiveUp && Clock::now() - unfinished.cancelledAt >= std::chrono::milliseconds(abandonAfterMs)) {
            std::lock_guard lock(mutex_);
            if (!ticket->done) {
                ticket->abandoned = true;
                outcome.abandoned = true;
                unfinished.settled = true;
                co_return outcome;
            }
        }
        if (!decided && hook && !poll.isActive())
            poll.start(20);
        if (!decided && timeoutSeconds > 0 && !timeout.isActive())
            timeout.start(remainingMs(deadline));
        if (mayGiveUp && !giveUp.isActive())
            giveUp.start(remainingMs(unfinished.cancelledAt + std::chrono::milliseconds(abandonAfterMs)));
        co_await park();
        restartSlice();
    }
    unfinished.settled = true;
    {
        std::lock_guard lock(mutex_);
        outcome.failure = ticket->failure;
    }
    co_return outcome;
}

} // namespace vantrel
