/*
 * Runs a coroutine chain in steps: start() takes it to its first park, and each wake posts the job
 * to the WorkRegistry so that resume() can take it further. Both go through step(), which notes
 * the outcome in phase_ and reports the end to the registry.
 */
#include "Job.h"
#include "ShowFailure.h"

#include "Dialogs.h"
#include "WorkRegistry.h"

namespace vantrel {

namespace {
thread_local Job *currentJob = nullptr;
} // namespace

Job::Job(QObject *window, QString name, QStringList claims, Body body)
    : window_(window), name_(std::move(name)), claims_(std::move(claims)), body_(std::move(body)),
      state_(std::make_shared<WorkState>())
{
}

Job::~Job() = default;

Job *Job::current() { return currentJob; }

void Job::requestCancel()
{
    state_->cancelRequested.store(true, std::memory_order_release);
    wake();
}

void Job::requestStop()
{
    state_->stopRequested.store(true, std::memory_order_release);
    wake();
}

void Job::wake() { WorkRegistry::instance().post(weak_from_this()); }

void Job::start()
{
    // Weak, since the job holds state_ and a shared pointer kept there would hold the job in turn.
    std::weak_ptr<Job> self = weak_from_this();
    state_->wake = [self] { WorkRegistry::instance().post(self); };
    task_ = run();
    task_.handle().promise().work = state_;
    step(task_.handle());
}

void Job::resume()
{
    // A late or repeated wake ends here.
    if (phase_ != Phase::Waiting || !state_->parked)
        return;
    if (state_->parkedUntil && !*state_->parkedUntil)
        return;
    // The parked handle is emptied before the coroutine runs, which may park again during the
    // step.
    state_->parkedUntil.reset();
    step(std::exchange(state_->parked, {}));
}

void Job::step(std::coroutine_handle<> from)
{
    // The registry may drop its hold while the job ends.
    std::shared_ptr<Job> keep = shared_from_this();
    Job *previous = std::exchange(currentJob, this);
    phase_ = Phase::Running;
    from.resume();
    currentJob = previous;
    if (task_.done()) {
        phase_ = Phase::Ended;
        WorkRegistry::instance().ended(this);
        return;
    }
    phase_ = Phase::Waiting;
}

void Job::abandon()
{
    if (phase_ != Phase::Waiting)
        return;
    state_->cancelRequested = true;
    state_->parked = {};
    state_->parkedUntil.reset();
    // Set before the coroutines are destroyed, so a wake from their cleanup resumes nothing.
    phase_ = Phase::Ended;
    std::shared_ptr<Job> keep = shared_from_this();
    task_ = {};
    WorkRegistry::instance().ended(this);
}

Task<> Job::run()
{
    // One failure policy for all work: whatever a job raises is shown like
    // any other failure and the program goes on.
    QString shown;
    // C++ allows no co_await in a handler, so the text is carried out of it.
    try {
        co_await body_();
        co_return;
    } catch (...) {
        shown = currentFailureText();
    }
    try {
        co_await dialogs().message(shown);
    } catch (...) {
    }
}

} // namespace vantrel
