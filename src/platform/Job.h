#pragma once

// One piece of long work (a run, an export, a search) on a stack of its own.
//
// A job runs on the window's thread, but whenever it waits (a designed yield,
// a database call, a message box) it hands control back to the main event
// loop and is resumed from there once what it waits for has happened. So no
// handler ever runs inside another one's wait, and two jobs waiting at once
// each go on in their own time. The job's code stays the plain sequence of
// its designed steps.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;

namespace vantrel {

class Job : public std::enable_shared_from_this<Job> {
public:
    using Body = std::function<void()>;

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

    // The job whose stack runs now; nullptr on the main stack.
    static Job *current();
    // True when the job running now was asked to stop.
    static bool cancelled()
    {
        const Job *job = current();
        return job && job->cancelRequested();
    }

    // Asks the job to stop: its cancel flag is set and a wait in progress
    // is woken so it can send the cancel.
    void requestCancel();
    bool cancelRequested() const { return cancelRequested_; }

    bool ended() const { return state_ == State::Ended; }

    // From inside the job: gives control back to the main loop until the
    // job is woken. Callers wait in a loop on their own condition, since a
    // wake meant for an earlier wait may arrive. Returns at once while the
    // job is being finished without the loop (see finishNow).
    void suspend();
    // From any thread: the job goes on from the main loop once the events
    // already pending have run.
    void wake();


    // Runs the rest of the job on the spot, without the event loop: every
    // yield returns at once and every wait blocks (a window that goes away
    // under a job it could not wait for). Cancels the job first.
    void finishNow();
    // True while finishNow drives the job: waits must block, not suspend.
    bool draining() const { return draining_; }

    // Runs once the job has ended (on the main stack).
    void onEnded(std::function<void()> callback) { ended_.push_back(std::move(callback)); }

private:
    friend class WorkRegistry;
    enum class State { New, Running, Suspended, Ended };

    void start();
    void resume();
    void switchIn();
    void run();
    struct Stack;
    static void entry(unsigned int high, unsigned int low);

    QObject *window_;
    QString name_;
    QStringList claims_;
    Body body_;
    State state_ = State::New;
    bool cancelRequested_ = false;
    bool draining_ = false;
    std::unique_ptr<Stack> stack_;
    std::vector<std::function<void()>> ended_;
};

} // namespace vantrel
