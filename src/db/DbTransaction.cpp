// Transactions of a connection, run on its thread with every ODBC result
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

void setAutocommit(ConnectionCore &core, bool on)
{
    SQLHDBC dbc = core.connection.get();
    odbc::check(SQLSetConnectAttrW(dbc, SQL_ATTR_AUTOCOMMIT,
                                   reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
                SQL_HANDLE_DBC, dbc, "SQLSetConnectAttr(SQL_ATTR_AUTOCOMMIT)");
}

// Runs a transaction call with the command time-out and the job's cancel.
// No statement runs that a cancel could stop: a call that has not ended a
// second after its time-out or cancel is given up on, and the connection
// refuses further calls. The task touches only the core, which outlives
// every task of its thread.
void runWatched(ConnectionCore &core, std::function<void()> task)
{
    core.requireUsable();
    const WatchOutcome outcome = core.executor.wait(core.executor.post(std::move(task)), [] {}, core.commandTimeout,
                                                    core.waitHook, ConnectionCore::kAbandonAfterMs);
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

void endTransaction(ConnectionCore &core, SQLSMALLINT completion)
{
    requireOpen(core);
    // A commit may wait on the disk or the server: the window keeps running
    // meanwhile.
    runWatched(core, [&core, completion] {
        SQLHDBC dbc = core.connection.get();
        const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc, completion);
        // After a failed end autocommit stays off: turning it on commits
        // whatever the transaction still holds, which a failed rollback
        // was meant to undo. The caller closes the connection, and the
        // close rolls back.
        if (!odbc::succeeded(rc))
            throw odbc::errorFrom(SQL_HANDLE_DBC, dbc, QStringLiteral("SQLEndTran failed."));
        setAutocommit(core, true);
    });
}

} // namespace

void DbConnection::BeginTrans()
{
    requireOpen(*core_);
    ConnectionCore &core = *core_;
    runWatched(core, [&core] { setAutocommit(core, false); });
}

void DbConnection::CommitTrans() { endTransaction(*core_, SQL_COMMIT); }

void DbConnection::RollbackTrans() { endTransaction(*core_, SQL_ROLLBACK); }

} // namespace vantrel
