// Transactions of a connection, run on its thread with every engine result
// checked.

#include "ConnectionCore.h"
#include "DbConnection.h"

namespace vantrel {

namespace {

void requireOpen(const ConnectionCore &core)
{
    if (!core.connected)
        throw DbError(DbError::NotFound, QStringLiteral("The connection is closed."));
}

// Runs a transaction call with the command time-out and the job's cancel.
// No statement runs that a cancel could stop: a call that has not ended a
// second after its time-out or cancel is given up on, and the connection
// refuses further calls. The task touches only the core, which outlives
// every task of its thread.
Task<> runWatched(ConnectionCore &core, std::function<void()> task)
{
    core.requireUsable();
    const DbExecutor::Ticket ticket = core.executor.post(std::move(task));
    GivenUpUnlessWaited unlessWaited{core, ticket};
    const WatchOutcome outcome =
        co_await core.executor.wait(ticket, [] {}, core.commandTimeout, core.waitHook, ConnectionCore::kAbandonAfterMs);
    unlessWaited.waited = true;
    if (outcome.abandoned) {
        core.abandoned = true;
        if (outcome.timedOut)
            throw DbError(DbError::Timeout, QStringLiteral("Query timeout expired"));
        throw DbError(DbError::Cancelled, QStringLiteral("Operation cancelled"), true);
    }
    // Ended in time: nothing interrupted it, so its own answer stands.
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
}

Task<> endTransaction(ConnectionCore &core, bool commit)
{
    requireOpen(core);
    // A commit may wait on the disk or the server: the window keeps running
    // meanwhile.
    auto end = [&core, commit] {
        // After a failed end autocommit stays off: turning it on commits
        // whatever the transaction still holds, which a failed rollback
        // was meant to undo. The caller closes the connection, and the
        // close rolls back.
        core.session->endTransaction(commit);
        core.session->setAutocommit(true);
    };
    co_await runWatched(core, std::move(end));
}

} // namespace

Task<> DbConnection::BeginTrans()
{
    requireOpen(*core_);
    ConnectionCore &core = *core_;
    auto begin = [&core] { core.session->setAutocommit(false); };
    co_await runWatched(core, std::move(begin));
}

Task<> DbConnection::CommitTrans() { co_await endTransaction(*core_, true); }

Task<> DbConnection::RollbackTrans() { co_await endTransaction(*core_, false); }

} // namespace vantrel
