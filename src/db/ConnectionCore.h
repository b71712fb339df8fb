#pragma once

// What a connection and the row sets made from it share.

#include "DbEngine.h"
#include "DbExecutor.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace vantrel {

struct ConnectionCore {
    ~ConnectionCore()
    {
        // A cancel still running on its own thread uses the connection's
        // handles: they are freed only once it has ended.
        awaitCancels();
        disconnect();
    }

    // How long a cancelled call may take to end before the wait gives up on
    // it and the caller goes on without the connection.
    static constexpr int kAbandonAfterMs = 1000;

    DbExecutor executor; // makes every engine call of this connection
    // The engine's connection; used on the executor's thread only.
    std::unique_ptr<EngineSession> session;
    // What the layer has to know of the engine, copied when it opens.
    EngineTraits traits;
    bool connected = false;
    int commandTimeout = 30;
    DbWaitHook waitHook;
    // A call on this connection was given up on and may still block its
    // thread: the connection is only closed from now on, never used, and
    // whatever waits for that thread must not be the window's thread.
    bool abandoned = false;
    // How long a call runs before the cancel of an engine that needs the
    // call under way is sent to it (FreeTDS: before that its cancel changes
    // the statement's state under the running call).
    static constexpr int kCancelAfterCallMs = 50;

    // When the call started on the executor (0 until then) and whether it
    // has returned, for a cancel that must not come too early or too late.
    struct CallTimes {
        std::atomic<long long> startedMs{0};
        std::atomic<bool> returned{false};
    };

    // Runs a call that may block on the statement (execute, fetch) on the
    // executor under the wait hook and the command time-out. Raises the
    // time-out error, or a cancelled error when the hook or the work asked
    // for a cancel, in place of the driver's error for the interrupted call.
    // The call gets the statement, which it owns while it runs.
    Task<bool> runStatement(std::shared_ptr<EngineStatement> statement,
                            std::function<bool(EngineStatement &)> call);
    // The same for a task posted earlier (reading ahead while rows are used);
    // without mayCancel the wait keeps the window alive but sends no cancel.
    // With mayAbandon a call that does not end soon after its cancel is
    // given up on (the task must own what it touches after the call).
    Task<> awaitStatement(EngineStatement *statement, DbExecutor::Ticket ticket, bool mayCancel = true,
                          bool mayAbandon = false, std::shared_ptr<CallTimes> times = {});
    // Runs quick calls on the executor (the work steps aside meanwhile).
    Task<> run(std::function<void()> task);
    // Raises a clear error once a call on this connection was given up on.
    void requireUsable() const;
    // Raises a clear error, before anything is sent, on a driver that can
    // only read.
    void requireWritable() const;

    // Cancels the statement that runs now, if any (any thread).
    void cancelRunning();
    // Cancels a call on statement as a wait does (any thread).
    void cancelOnItsOwnThread(EngineStatement *statement, std::shared_ptr<CallTimes> times = {});

    Task<std::shared_ptr<EngineStatement>> newStatement();
    // Closes the connection, blocking until it is closed: for teardown
    // (Close(), the core's destructor), where nothing can wait.
    void disconnect();

    // Waits until no cancel is under way, so a statement can be freed.
    void awaitCancels();
    bool cancelsRunning();

private:
    std::mutex runningMutex_;
    EngineStatement *running_ = nullptr;
    std::mutex cancelMutex_;
    std::condition_variable cancelsDone_;
    int cancelsRunning_ = 0;
};

// Held over a wait for a call on the core: when the work is ended where it
// waits and the wait gave up on the call meanwhile, the connection is only
// closed from then on, as after a wait that gave up by itself.
struct GivenUpUnlessWaited {
    ConnectionCore &core;
    const DbExecutor::Ticket &ticket;
    bool waited = false;
    ~GivenUpUnlessWaited()
    {
        if (!waited && core.executor.givenUp(ticket))
            core.abandoned = true;
    }
};

// A statement that work made on the core. It is freed on the connection's
// thread once what runs there has ended and no cancel uses it: by release(),
// or, when the hold goes without it (the work was ended where it waited),
// by a call posted there that nobody waits for.
class HeldStatement {
public:
    HeldStatement(ConnectionCore &core, std::shared_ptr<EngineStatement> statement)
        : core_(&core), handle_(std::move(statement))
    {
    }
    ~HeldStatement() { freeLater(); }
    HeldStatement(const HeldStatement &) = delete;
    HeldStatement &operator=(const HeldStatement &) = delete;

    const std::shared_ptr<EngineStatement> &get() const { return handle_; }
    explicit operator bool() const { return bool(handle_); }
    Task<> release()
    {
        // The connection's thread may still be blocked in a call on a
        // connection given up on: the statement is freed there later.
        if (!handle_ || core_->abandoned) {
            freeLater();
            co_return;
        }
        auto held = std::make_shared<std::shared_ptr<EngineStatement>>(std::move(handle_));
        auto free = [held] { held->reset(); };
        co_await core_->executor.run(std::move(free));
    }

private:
    void freeLater()
    {
        if (!handle_)
            return;
        core_->executor.post([core = core_, held = std::move(handle_)]() mutable {
            core->awaitCancels();
            held.reset();
        });
    }
    ConnectionCore *core_;
    std::shared_ptr<EngineStatement> handle_;
};

// Drops one hold on the core. The last hold on a core given up on is let go
// on a thread of its own: closing it waits for the call still blocked there.
void letGo(std::shared_ptr<ConnectionCore> &core);

} // namespace vantrel
