#include "WorkRegistry.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vantrel {

WorkRegistry &WorkRegistry::instance()
{
    static WorkRegistry *registry = new WorkRegistry; // lives as long as the process
    return *registry;
}

WorkRegistry::WorkRegistry()
{
    // Non-blocking, so a read with nothing pending returns instead of stalling the loop;
    // close-on-exec keeps the descriptor out of programs this process starts.
    wakeDescriptor_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    wakeNotifier_ = new QSocketNotifier(wakeDescriptor_, QSocketNotifier::Read, this);
    connect(wakeNotifier_, &QSocketNotifier::activated, this, &WorkRegistry::resumeWoken);
}

std::shared_ptr<Job> WorkRegistry::start(QObject *window, const QString &name, const QStringList &claims,
                                         Job::Body body)
{
    auto job = std::make_shared<Job>(window, name, claims, std::move(body));
    // Listed before it starts, because the body already runs inside start() and must be visible to
    // holder() and idle() by then.
    jobs_.push_back(job);
    job->start();
    return job;
}

namespace {
bool sharesClaim(const Job &job, const QObject *window, const QStringList &claims)
{
    for (const QString &claim : claims) {
        if (!job.claims().contains(claim))
            continue;
        if (job.window() == window || claim.startsWith(QLatin1String("file:")))
            return true;
    }
    return false;
}

bool holdsAny(const Job &job, const QStringList &claims)
{
    return std::any_of(claims.begin(), claims.end(), [&job](const QString &claim) { return job.claims().contains(claim); });
}
} // namespace

Job *WorkRegistry::holder(const QObject *window, const QStringList &claims) const
{
    for (const auto &job : jobs_) {
        if (!job->ended() && sharesClaim(*job, window, claims))
            return job.get();
    }
    return nullptr;
}

bool WorkRegistry::idle(const QObject *window) const
{
    return std::none_of(jobs_.begin(), jobs_.end(), [window](const auto &job) { return job->window() == window; });
}

void WorkRegistry::cancelAll(const QObject *window, const QStringList &keep)
{
    for (const auto &job : std::vector(jobs_)) {
        if (job->window() == window && !holdsAny(*job, keep))
            job->requestCancel();
    }
}

void WorkRegistry::cancelHolders(const QObject *window, const QStringList &claims)
{
    for (const auto &job : std::vector(jobs_)) {
        if (job->window() == window && holdsAny(*job, claims) && job.get() != Job::current())
            job->requestCancel();
    }
}

void WorkRegistry::stopHolders(const QObject *window, const QStringList &claims)
{
    for (const auto &job : std::vector(jobs_)) {
        if (job->window() == window && (claims.isEmpty() || holdsAny(*job, claims)))
            job->requestStop();
    }
}

void WorkRegistry::abandonAll(const QObject *window)
{
    for (const auto &job : std::vector(jobs_)) {
        if (job->window() == window && job.get() != Job::current())
            job->abandon();
    }
}

void WorkRegistry::ended(Job *job)
{
    const auto it = std::find_if(jobs_.begin(), jobs_.end(), [job](const auto &held) { return held.get() == job; });
    if (it == jobs_.end())
        return;
    // Keeps the job alive past the erase, for its callbacks and the signal. The erase comes first
    // so that callbacks asking idle() or holder() no longer find this job.
    std::shared_ptr<Job> keep = *it;
    jobs_.erase(it);
    for (auto &callback : keep->ended_)
        callback();
    emit jobEnded(keep->window());
}

void WorkRegistry::post(const std::weak_ptr<Job> &job)
{
    bool first = false;
    {
        std::lock_guard lock(wokenMutex_);
        first = woken_.empty();
        woken_.push_back(job);
    }
    // Only the post that finds the queue empty writes; later ones are picked up by the same pass.
    if (first) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wakeDescriptor_, &one, sizeof(one));
    }
}

void WorkRegistry::resumeWoken()
{
    uint64_t count = 0;
    // The descriptor is reset before the queue is taken. The other way round, a post between the
    // two steps would have its wake-up read away and its job would wait in the queue.
    [[maybe_unused]] const ssize_t read = ::read(wakeDescriptor_, &count, sizeof(count));
    std::vector<std::weak_ptr<Job>> woken;
    {
        std::lock_guard lock(wokenMutex_);
        // Taken out under the lock but resumed outside it, so a resumed job can post again without
        // a deadlock; that wake goes to the next pass.
        woken.swap(woken_);
    }
    // A job woken several times since the last pass (its call ended, its
    // poll timer, its yield) is resumed once: it checks what it waits for
    // before it steps aside again, and a second resume in the same pass would
    // run another slice of its work without giving the loop its turn.
    std::vector<std::shared_ptr<Job>> resumed;
    for (const auto &job : woken) {
        std::shared_ptr<Job> held = job.lock();
        if (!held || std::find(resumed.begin(), resumed.end(), held) != resumed.end())
            continue;
        resumed.push_back(held);
        held->resume();
    }
}

} // namespace vantrel
