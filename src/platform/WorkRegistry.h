#pragma once

// Knows every running job, its window and what it holds, so a command that
// would disturb one is refused (or waits its turn) and a window closes only
// once its jobs have unwound.

#include "Job.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <mutex>
#include <vector>

class QSocketNotifier;

namespace vantrel {

// What a job may hold. A claim is held per window, except the file claims
// (a path), which every window shares.
namespace Claim {
inline const QString Run = QStringLiteral("run");             // the result area: grid, text, output file
inline const QString Repeat = QStringLiteral("repeat");       // the repetition of the run
inline const QString EditWrite = QStringLiteral("edit-write"); // a direct-edit write in progress
inline const QString GridRead = QStringLiteral("grid-read");   // an export or copy reads the grid
inline const QString Import = QStringLiteral("import");        // the import reads the panel's boxes
inline const QString Search = QStringLiteral("search");
inline const QString Compare = QStringLiteral("compare");
inline const QString LockCheck = QStringLiteral("lock-check");
inline const QString Mail = QStringLiteral("mail");
inline const QString Dialog = QStringLiteral("dialog");       // a question waits for the user
inline QString file(const QString &path) { return QStringLiteral("file:") + path; }
} // namespace Claim

class WorkRegistry : public QObject {
    Q_OBJECT
public:
    static WorkRegistry &instance();

    // Starts body as a job of window holding claims; it runs until its
    // first wait before this returns.
    std::shared_ptr<Job> start(QObject *window, const QString &name, const QStringList &claims, Job::Body body);

    // The running job that holds one of claims for window, if any.
    Job *holder(const QObject *window, const QStringList &claims) const;
    bool idle() const { return jobs_.empty(); }
    bool idle(const QObject *window) const;
    int count() const { return int(jobs_.size()); }

    // Cancels every job of window, except those holding one of keep.
    void cancelAll(const QObject *window, const QStringList &keep = {});
    // Cancels every job of window holding one of claims, except the job
    // that asks (a Cancel or Stop click is work of its own).
    void cancelHolders(const QObject *window, const QStringList &claims);
    // Asks every job of window holding one of claims (every job of window
    // when claims is empty) to end at its next designed step.
    void stopHolders(const QObject *window, const QStringList &claims = {});
    // Ends every waiting job of window where it waits (a window destroyed
    // while its jobs still run; see Job::abandon).
    void abandonAll(const QObject *window);

signals:
    // A job ended; window is the one it belonged to.
    void jobEnded(QObject *window);

private:
    friend class Job;
    WorkRegistry();
    void ended(Job *job);
    // From any thread: the job is resumed from the main loop soon.
    void post(const std::weak_ptr<Job> &job);
    void resumeWoken();

    std::vector<std::shared_ptr<Job>> jobs_;
    // Wakes arrive from the connections' threads: they are queued here and
    // an event descriptor tells the main loop to resume them.
    std::mutex wokenMutex_;
    std::vector<std::weak_ptr<Job>> woken_;
    int wakeDescriptor_ = -1;
    QSocketNotifier *wakeNotifier_ = nullptr;
};

// Shorthand for WorkRegistry::instance().start().
inline std::shared_ptr<Job> startJob(QObject *window, const QString &name, const QStringList &claims, Job::Body body)
{
    return WorkRegistry::instance().start(window, name, claims, std::move(body));
}

// For a slot whose handling may wait (a message box, a question): a slot
// cannot wait inside the emission that calls it, so body runs as a new job
// of window. It goes as far as its first wait before this returns, and the
// delivery returns before anything waits.
inline void runAsWorkOfItsOwn(QObject *window, const QString &name, const QStringList &claims, Job::Body body)
{
    startJob(window, name, claims, std::move(body));
}

} // namespace vantrel
