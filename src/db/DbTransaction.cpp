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

void runKeepingAlive(ConnectionCore &core, const std::function<void()> &task)
{
    WatchOutcome outcome = core.executor.runWatched(task, {}, 0, core.waitHook);
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
}

void endTransaction(ConnectionCore &core, SQLSMALLINT completion)
{
    requireOpen(core);
    // A commit may wait on the disk or the server: the window keeps running
    // meanwhile.
    runKeepingAlive(core, [&core, completion] {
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
    runKeepingAlive(core, [&core] { setAutocommit(core, false); });
}

void DbConnection::CommitTrans() { endTransaction(*core_, SQL_COMMIT); }

void DbConnection::RollbackTrans() { endTransaction(*core_, SQL_ROLLBACK); }

} // namespace vantrel
