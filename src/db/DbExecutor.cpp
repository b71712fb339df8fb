#include "DbExecutor.h"

#include <chrono>

namespace vantrel {

namespace {
DbWaitHook &defaultHookSlot()
{
    static DbWaitHook hook;
    return hook;
}
} // namespace

void setDefaultWaitHook(DbWaitHook hook) { defaultHookSlot() = std::move(hook); }
const DbWaitHook &defaultWaitHook() { return defaultHookSlot(); }

struct DbExecutor::Job {
    std::function<void()> task;
    std::exception_ptr failure;
    bool done = false;
    bool abandoned = false; // given up on before it started: never runs
    std::condition_variable finished;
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

WatchOutcome DbExecutor::wait(const Ticket &ticket, const std::function<void()> &cancel, int timeoutSeconds,
                              const DbWaitHook &hook, int abandonAfterMs)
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
        const bool asked = hook && hook(); // keeps the window alive, even while a cancel lands
        if (!cancelSent) {
            outcome.cancelled = asked;
            outcome.timedOut = !asked && timeoutSeconds > 0 && Clock::now() >= deadline;
            if ((outcome.cancelled || outcome.timedOut) && cancel) {
                cancel();
                cancelSent = true;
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
