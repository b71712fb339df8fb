/*
 * Keeps the calling thread responsive during a blocking ODBC call: a worker runs the call while
 * the caller polls its future, running the hook and checking the deadline between polls. Asking
 * for a cancel does not end the wait; the loop ends only when the call has returned. The outcome
 * carries the call's own return code beside the reason for a cancel.
 */
#include "BlockingCall.h"

#include <chrono>
#include <future>
#include <thread>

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

BlockingOutcome runBlocking(const std::function<SQLRETURN()> &call, const std::function<void()> &cancel,
                            int timeoutSeconds, const DbWaitHook &hook)
{
    BlockingOutcome outcome;
    if (!hook && timeoutSeconds <= 0) {
        outcome.rc = call();
        return outcome;
    }

    std::packaged_task<SQLRETURN()> task(call);
    std::future<SQLRETURN> done = task.get_future();
    std::thread worker(std::move(task));

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    bool cancelSent = false;
    while (done.wait_for(std::chrono::milliseconds(hook ? 5 : 50)) != std::future_status::ready) {
        // After the cancel the hook's answer no longer counts, so cancel() runs once and the
        // recorded reason stays.
        if (cancelSent) {
            if (hook)
                hook(); // keep the window alive while the cancel lands
            continue;
        }
        if (hook && hook()) {
            outcome.cancelled = true;
        } else if (timeoutSeconds > 0 && Clock::now() >= deadline) {
            outcome.timedOut = true;
        }
        if (outcome.cancelled || outcome.timedOut) {
            cancel();
            cancelSent = true;
        }
    }
    worker.join();
    outcome.rc = done.get();
    return outcome;
}

} // namespace vantrel
