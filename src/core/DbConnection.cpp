/*
 * Runs database work over an ODBC connection whose state lives in a ConnectionCore shared with the
 * row sets opened on it. Open translates the string, connects and asks the driver for its traits;
 * Execute hands the core to a new row set. What goes through runStatement gets the wait hook, the
 * time-out and cancelling. As the core is shared, the link lasts until its last holder lets go,
 * even after Close.
 */
#include "DbConnection.h"

#include "ConnectionCore.h"
#include "DbRecordset.h"
#include "OdbcTranslation.h"

namespace vantrel {

// ---- ConnectionCore ----

SQLRETURN ConnectionCore::runStatement(SQLHSTMT statement, const std::function<SQLRETURN()> &call)
{
    {
        // The lock covers only the change of running_, not the call; otherwise cancelRunning would
        // wait for the very statement it is to stop.
        std::lock_guard lock(runningMutex_);
        running_ = statement;
    }
    BlockingOutcome outcome = runBlocking(call, [statement] { SQLCancel(statement); }, commandTimeout, waitHook);
    {
        std::lock_guard lock(runningMutex_);
        running_ = SQL_NULL_HANDLE;
    }
    // A cancel that lands too late is no error: if the call succeeded all the same, its code is
    // returned although a flag is set. Failures without a flag go back as a plain code.
    if (!odbc::succeeded(outcome.rc) && outcome.rc != SQL_NO_DATA) {
        if (outcome.timedOut)
            throw DbError(DbError::Timeout, QStringLiteral("Query timeout expired"));
        if (outcome.cancelled)
            throw DbError(DbError::Cancelled, QStringLiteral("Operation cancelled"), true);
    }
    return outcome.rc;
}

void ConnectionCore::cancelRunning()
{
    // SQLCancel runs under the lock, so runStatement cannot clear running_ and return while the
    // handle is in use here.
    std::lock_guard lock(runningMutex_);
    if (running_ != SQL_NULL_HANDLE)
        SQLCancel(running_);
}

odbc::Handle ConnectionCore::newStatement()
{
    if (!connected)
        throw DbError(DbError::NotFound, QStringLiteral("The connection is closed."));
    return odbc::allocate(SQL_HANDLE_STMT, connection.get());
}

void ConnectionCore::disconnect()
{
    if (connected) {
        SQLDisconnect(connection.get());
        connected = false;
    }
    connection.reset();
}

// ---- DbConnection ----

DbConnection::DbConnection() : core_(std::make_shared<ConnectionCore>()) { core_->waitHook = defaultWaitHook(); }

DbConnection::~DbConnection() = default;

void DbConnection::Open(const QString &connectionString, const QString &user, const QString &password)
{
    if (core_->connected)
        throw DbError(DbError::NotFound, QStringLiteral("The connection is already open."));
    const QString source = connectionString.isEmpty() ? ConnectionString : connectionString;
    const QString odbcString = toOdbcConnectionString(source, Provider, Properties, user, password);

    odbc::Handle handle = odbc::allocate(SQL_HANDLE_DBC, odbc::environment());
    // In seconds, and set before connecting. The connect below has no limit in runBlocking and an
    // empty cancel, so a hook returning true does not cut it short.
    SQLSetConnectAttr(handle.get(), SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(15), 0);
    QString mutableString = odbcString;
    SQLHDBC dbc = handle.get();
    BlockingOutcome outcome = runBlocking(
        [dbc, &mutableString] {
            SQLSMALLINT outLength = 0;
            return SQLDriverConnectW(dbc, nullptr, odbc::wide(mutableString), SQLSMALLINT(mutableString.size()),
                                     nullptr, 0, &outLength, SQL_DRIVER_NOPROMPT);
        },
        [] {}, 0, core_->waitHook);
    if (!odbc::succeeded(outcome.rc))
        throw odbc::errorFrom(SQL_HANDLE_DBC, dbc, QStringLiteral("The connection could not be opened."));

    // The core takes the handle only after success, so a failed Open leaves it unconnected and
    // Open can be tried again.
    core_->connection = std::move(handle);
    core_->connected = true;
    core_->commandTimeout = CommandTimeout;

    SQLWCHAR dbms[64] = {};
    SQLSMALLINT dbmsBytes = 0;
    // The length comes in bytes: with a two-byte SQLWCHAR, "SQLite" is reported as 12, which gives
    // 6 characters.
    if (odbc::succeeded(SQLGetInfoW(dbc, SQL_DBMS_NAME, dbms, sizeof(dbms), &dbmsBytes)))
        core_->oneStatementPerCall = odbc::fromWide(dbms, dbmsBytes / qsizetype(sizeof(SQLWCHAR))) == QLatin1String("SQLite");

    SQLWCHAR quote[8] = {};
    SQLSMALLINT quoteBytes = 0;
    if (odbc::succeeded(SQLGetInfoW(dbc, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof(quote), &quoteBytes))) {
        // A driver without quoted identifiers reports a blank, which trims to nothing and leaves
        // the default quote in place.
        const QString text = odbc::fromWide(quote, quoteBytes / qsizetype(sizeof(SQLWCHAR))).trimmed();
        if (!text.isEmpty())
            core_->identifierQuote = text;
    }
}

std::unique_ptr<DbRecordset> DbConnection::Execute(const QString &text)
{
    core_->commandTimeout = CommandTimeout;
    auto recordset = std::make_unique<DbRecordset>();
    recordset->openOn(core_, text, false);
    return recordset;
}

int DbConnection::State() const { return core_->connected ? 1 : 0; }

void DbConnection::Close()
{
    if (!core_->connected)
        return;
    // Row sets still holding the core keep their statements until they go,
    // so the connection is handed over to a fresh core.
    if (core_.use_count() > 1) {
        // The fresh core is unconnected, so State() gives 0 and Open may follow; the old one
        // disconnects in its destructor.
        auto fresh = std::make_shared<ConnectionCore>();
        fresh->waitHook = core_->waitHook;
        core_ = std::move(fresh);
        return;
    }
    core_->disconnect();
}

void DbConnection::setWaitHook(DbWaitHook hook) { core_->waitHook = std::move(hook); }

void DbConnection::Cancel() { core_->cancelRunning(); }

} // namespace vantrel
