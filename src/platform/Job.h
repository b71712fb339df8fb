#pragma once

// One piece of long work (a run, an export, a search): a chain of coroutines
// (see Task.h) that runs on the window's thread.
//
// Whenever the work waits (a designed yield, a database call, a message box)
// its innermost coroutine parks and control goes back to the main event
// loop; the work is resumed from there once what it waits for has happened.
// So no handler ever runs inside another one's wait, and two pieces of work
// waiting at once each go on in their own time. The work's code stays the
// plain sequence of its designed steps, each wait a co_await.

#include "Task.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace vantrel {

class Job : public std::enable_shared_from_this<Job> {
public:
    using Body = std::function<Task<>()>;

    Job(QObject *window, QString name, QStringList claims, Body body);
    ~Job();
    Job(const Job &) = delete;
    Job &operator=(const Job &) = delete;

    // The window the job belongs to (closing it cancels the job).
    QObject *window() const { return window_; }
    // What the job is, for messages ("Run", "Import").
    const QString &name() const { return name_; }
    // What the job holds: a command that needs one of them is refused or
    // waits (see WorkRegistry).
    const QStringList &claims() const { return claims_; }
    // Holds one more thing from now on (a file chosen along the way).
    void addClaim(const QString &claim) { claims_.append(claim); }

    // The job whose coroutines run now; nullptr between jobs.
    static Job *current();

    // Asks the job to stop: its cancel flag is set and a wait in progress
    // is woken so it can send the cancel.
    void requestCancel();
    bool cancelRequested() const { return state_->cancelRequested.load(); }
    // Asks the job to end at its next designed step (see WorkState).
    void requestStop();

    bool ended() const { return phase_ == Phase::Ended; }

    // From any thread: the job goes on from the main loop once the events
    // already pending have run.
    void wake();

    // Ends a waiting job on the spot: its coroutines are destroyed where
    // they wait, each undoing what it holds (a window destroyed under its
    // work). A job that runs now is left alone.
    void abandon();

    // Runs once the job has ended.
    void onEnded(std::function<void()> callback) { ended_.push_back(std::move(callback)); }

private:
    friend class WorkRegistry;
    enum class Phase { New, Running, Waiting, Ended };

    void start();
    void resume();
    // Runs the coroutine until it parks or ends.
    void step(std::coroutine_handle<> from);
    Task<> run();

    QObject *window_;
    QString name_;
    QStringList claims_;
    Body body_;
    Phase phase_ = Phase::New;
    std::shared_ptr<WorkState> state_;
    Task<> task_;
    std::vector<std::function<void()>> ended_;
};

} // namespace vantrel
