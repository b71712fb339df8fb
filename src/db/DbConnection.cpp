#include "DbConnection.h"

#include "ConnectionCore.h"
#include "DbRecordset.h"
#include "EventLoop.h"
#include "OdbcTranslation.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace vantrel {

// ---- ConnectionCore ----

namespace {
long long steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The failure of an interrupted call, told as what interrupted it.
void raiseInterruption(const WatchOutcome &outcome)
{
    // Once a cancel went out, what the call gave back (rows, an error, a
    // success) may be the cancel's doing: it is never taken as a result.
    const bool failed = bool(outcome.failure) || outcome.abandoned || outcome.cancelSent;
    if (failed && outcome.timedOut)
        throw DbError(DbError::Timeout, QStringLiteral("Query timeout expired"));
    if (failed && outcome.cancelled)
        throw DbError(DbError::Cancelled, QStringLiteral("Operation cancelled"), true);
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
}
} // namespace

Task<SQLRETURN> ConnectionCore::runStatement(SQLHSTMT statement, std::function<SQLRETURN()> call)
{
    // The task owns its result: when the wait gives up on a server that no
    // longer answers, the call returns later into this shared state, not
    // into a stack frame that is gone.
    requireUsable();
    if (sqliteCancel)
        sqliteCancel->startStatement();
    auto result = std::make_shared<SQLRETURN>(SQL_ERROR);
    // Only a driver whose cancel must wait for the call needs its times.
    auto times = cancelNeedsTheCallUnderWay ? std::make_shared<CallTimes>() : nullptr;
    const DbExecutor::Ticket ticket = executor.post([result, call = std::move(call), times] {
        if (times)
            times->startedMs = std::max<long long>(1, steadyMs());
        *result = call();
        if (times)
            times->returned = true;
    });
    co_await awaitStatement(statement, ticket, true, true, times);
    co_return *result;
}

Task<> ConnectionCore::awaitStatement(SQLHSTMT statement, DbExecutor::Ticket ticket, bool mayCancel,
                                      bool mayAbandon, std::shared_ptr<CallTimes> times)
{
    // Until the wait has ended the statement is the one a Cancel stops.
    struct Running {
        ConnectionCore &core;
        Running(ConnectionCore &c, SQLHSTMT statement) : core(c) { set(statement); }
        ~Running() { set(SQL_NULL_HANDLE); }
        void set(SQLHSTMT statement)
        {
            std::lock_guard lock(core.runningMutex_);
            core.running_ = statement;
        }
    };
    std::optional<Running> running(std::in_place, *this, statement);
    // When the work is ended where it waits, the wait has sent the cancel
    // and waited for the call by the time this goes.
    GivenUpUnlessWaited unlessWaited{*this, ticket};
    std::function<void()> cancel;
    if (mayCancel)
        cancel = [this, statement, times] { cancelOnItsOwnThread(statement, times); };
    WatchOutcome outcome =
        co_await executor.wait(ticket, std::move(cancel), commandTimeout, waitHook, mayAbandon ? kAbandonAfterMs : -1);
    unlessWaited.waited = true;
    running.reset();
    // The statement may be freed only once its cancel has ended; a cancel
    // that hangs leaves the connection to be closed in the background.
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAbandonAfterMs);
    while (!outcome.abandoned && cancelsRunning()) {
        if (std::chrono::steady_clock::now() >= giveUpAt) {
            outcome.abandoned = true;
            break;
        }
        co_await pauseFor(2);
    }
    if (outcome.abandoned)
        abandoned = true;
    raiseInterruption(outcome);
}

bool ConnectionCore::cancelsRunning()
{
    std::lock_guard lock(cancelMutex_);
    return cancelsRunning_ != 0;
}

void ConnectionCore::cancelOnItsOwnThread(SQLHSTMT statement, std::shared_ptr<CallTimes> times)
{
    // The MariaDB and PostgreSQL drivers stop a statement through a second
    // connection, which hangs on a server that stopped answering: there the cancel runs
    // on a thread of its own. Other drivers only send a message on the
    // connection they have and are cancelled from here.
    // FreeTDS: a cancel right after the call began waits on its own thread
    // until the call has been under way a while, and is dropped when the
    // call has returned meanwhile; a later one goes out from here.
    if (cancelInTheLibrary(statement))
        return;
    const bool early = times && (times->startedMs == 0 || steadyMs() - times->startedMs < kCancelAfterCallMs);
    if (!cancelMayBlock && !early) {
        RowReader::cancel(statement);
        return;
    }
    {
        std::lock_guard lock(cancelMutex_);
        ++cancelsRunning_;
    }
    std::thread([this, statement, times = early ? times : nullptr] {
        if (times) {
            for (;;) {
                const qint64 started = times->startedMs;
                if (times->returned || (started > 0 && steadyMs() - started >= kCancelAfterCallMs))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        if (!times || !times->returned)
            RowReader::cancel(statement);
        std::lock_guard lock(cancelMutex_);
        --cancelsRunning_;
        cancelsDone_.notify_all();
    }).detach();
}

void ConnectionCore::awaitCancels()
{
    std::unique_lock lock(cancelMutex_);
    cancelsDone_.wait(lock, [this] { return cancelsRunning_ == 0; });
}

void ConnectionCore::cancelRunning()
{
    std::lock_guard lock(runningMutex_);
    if (running_ != SQL_NULL_HANDLE && !cancelInTheLibrary(running_))
        RowReader::cancel(running_);
}

bool ConnectionCore::cancelInTheLibrary(SQLHSTMT statement)
{
    if (!sqliteCancel)
        return false;
    sqliteCancel->cancel();
    RowReader::stopAtNextRow(statement);
    return true;
}

void ConnectionCore::requireUsable() const
{
    if (abandoned)
        throw DbError(DbError::NotFound, QStringLiteral("The connection was given up on after a call that did not end "
                                                        "(the server stopped answering); it can no longer be used."));
}

void ConnectionCore::requireWritable() const
{
    if (readOnly)
        throw DbError(DbError::NotFound, QStringLiteral("The database driver on this machine can only read this "
                                                        "database: nothing was changed."));
}

void DbConnection::requireWritable() const { core_->requireWritable(); }

Task<> ConnectionCore::run(std::function<void()> task)
{
    requireUsable();
    co_await executor.run(std::move(task));
}

Task<odbc::Handle> ConnectionCore::newStatement()
{
    if (!connected)
        throw DbError(DbError::NotFound, QStringLiteral("The connection is closed."));
    // Owned by the call: a statement made for work that has ended is freed
    // with the call, not left behind.
    auto statement = std::make_shared<odbc::Handle>();
    auto allocate = [this, statement] { *statement = odbc::allocate(SQL_HANDLE_STMT, connection.get()); };
    co_await run(std::move(allocate));
    co_return std::move(*statement);
}

void ConnectionCore::disconnect()
{
    executor.runToEndHere([this] {
        if (sqliteCancel)
            sqliteCancel->forget();
        if (connected) {
            // A transaction left open would keep its locks for as long as
            // the program runs: it is rolled back before the connection
            // closes, and the close is tried again after a refusal.
            SQLHDBC dbc = connection.get();
            SQLULEN autocommit = SQL_AUTOCOMMIT_ON;
            SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr);
            if (autocommit == SQL_AUTOCOMMIT_OFF)
                SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
            if (!odbc::succeeded(SQLDisconnect(dbc))) {
                // Autocommit goes on only over a transaction rolled back:
                // turned on over a live one it would commit it.
                if (odbc::succeeded(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK)))
                    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
                SQLDisconnect(dbc);
            }
            connected = false;
        }
        connection.reset();
    });
}

// ---- DbConnection ----

namespace {
// What the program needs to know of the driver behind a fresh connection.
void describeDriver(ConnectionCore &core)
{
    SQLHDBC dbc = core.connection.get();
    SQLWCHAR dbms[64] = {};
    SQLSMALLINT dbmsBytes = 0;
    QString dbmsName;
    if (odbc::succeeded(SQLGetInfoW(dbc, SQL_DBMS_NAME, dbms, sizeof(dbms), &dbmsBytes))) {
        // Some drivers count the terminating null in the length.
        const QString name = odbc::fromWide(dbms, dbmsBytes / qsizetype(sizeof(SQLWCHAR))).section(QChar(0), 0, 0);
        dbmsName = name;
        core.oneStatementPerCall = name == QLatin1String("SQLite");
        core.postgreSqlStatements = name == QLatin1String("PostgreSQL");
        // The PostgreSQL driver's cancel opens a connection of its own to
        // send the server its cancel request.
        core.cancelMayBlock = name.contains(QLatin1String("MySQL"), Qt::CaseInsensitive) ||
                              name.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive) ||
                              name.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive);
    }
    core.cancelsDuringFetch = !core.oneStatementPerCall;

    SQLCHAR driver[64] = {};
    SQLSMALLINT driverBytes = 0;
    if (odbc::succeeded(SQLGetInfo(dbc, SQL_DRIVER_NAME, driver, sizeof(driver) - 1, &driverBytes)))
        core.cancelNeedsTheCallUnderWay = qstrncmp(reinterpret_cast<const char *>(driver), "libtdsodbc", 10) == 0;

    // The MDBTools driver (its DBMS name) reads Jet files and refuses every
    // change with a parse error; it does not say that it only reads.
    core.readOnly = dbmsName.compare(QLatin1String("MDBTOOLS"), Qt::CaseInsensitive) == 0;
    core.utf8Texts = core.oneStatementPerCall;

    // Asked in the narrow form: the driver manager's conversion of the wide
    // one reads past the end of what the MDBTools driver writes.
    SQLCHAR quote[8] = {};
    SQLSMALLINT quoteBytes = 0;
    if (odbc::succeeded(SQLGetInfo(dbc, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof(quote) - 1, &quoteBytes))) {
        const QString text =
            QString::fromLatin1(reinterpret_cast<const char *>(quote), qstrnlen(reinterpret_cast<const char *>(quote), sizeof(quote) - 1))
                .trimmed();
        if (!text.isEmpty())
            core.identifierQuote = text;
    }
}
} // namespace

DbConnection::DbConnection() : core_(std::make_shared<ConnectionCore>()) {}

DbConnection::~DbConnection() { letGo(core_); }

Task<> DbConnection::Open(QString connectionString, QString user, QString password)
{
    if (core_->connected)
        throw DbError(DbError::NotFound, QStringLiteral("The connection is already open."));
    const QString source = connectionString.isEmpty() ? ConnectionString : connectionString;
    QString odbcString = toOdbcConnectionString(source, Provider, Properties, user, password,
                                                connectionString.isEmpty() ? Login : std::nullopt, Drivers);
    // A statement or commit that waits for another program's lock on a
    // SQLite file gives up when the command time-out has passed (else after
    // the driver's own 100 s). The program waits, not the driver: a cancel
    // ends the program's wait (see SqliteCancel).
    const int busyTimeoutMs = CommandTimeout > 0 ? CommandTimeout * 1000 : 100000;
    if (odbcString.startsWith(QStringLiteral("Driver={%1};").arg(Drivers.sqlite)))
        odbcString += QStringLiteral("Timeout=%1;").arg(SqliteCancel::kDriverBusyTimeoutMs);

    // The login owns what it touches: a Cancel gives up on a server that
    // accepts the connection and never answers, and the login may end later.
    ConnectionCore *core = core_.get();
    auto connected = std::make_shared<bool>(false);
    const DbExecutor::Ticket login = core->executor.post([core, connected, busyTimeoutMs, text = odbcString]() mutable {
            odbc::Handle handle = odbc::allocate(SQL_HANDLE_DBC, odbc::environment());
            SQLSetConnectAttr(handle.get(), SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(15), 0);
            SqliteCancel::forgetOpenedHere();
            SQLSMALLINT outLength = 0;
            SQLRETURN rc = SQLDriverConnectW(handle.get(), nullptr, odbc::wide(text), SQLSMALLINT(text.size()),
                                             nullptr, 0, &outLength, SQL_DRIVER_NOPROMPT);
            if (!odbc::succeeded(rc))
                throw odbc::errorFrom(SQL_HANDLE_DBC, handle.get(),
                                      QStringLiteral("The connection could not be opened."));
            core->connection = std::move(handle);
            // Set here, not by the waiting side: a login given up on that
            // succeeds later is still disconnected when the core goes.
            core->connected = true;
            *connected = true;
            describeDriver(*core);
            if (core->oneStatementPerCall)
                core->sqliteCancel = SqliteCancel::takeOpenedHere(busyTimeoutMs);
        });
    GivenUpUnlessWaited unlessWaited{*core, login};
    WatchOutcome outcome = co_await core->executor.wait(login, [] {}, 0, core->waitHook, 0);
    unlessWaited.waited = true;
    if (outcome.abandoned || outcome.cancelSent) {
        core->abandoned = true;
        throw DbError(DbError::Cancelled, QStringLiteral("Operation cancelled"), true);
    }
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    core->connected = *connected;
    core->commandTimeout = CommandTimeout;
}

Task<std::unique_ptr<DbRecordset>> DbConnection::Execute(QString text)
{
    core_->commandTimeout = CommandTimeout;
    auto recordset = std::make_unique<DbRecordset>();
    co_await recordset->openOn(core_, std::move(text), false);
    co_return recordset;
}

int DbConnection::State() const { return core_->connected ? 1 : 0; }

void DbConnection::Close()
{
    if (!core_->connected)
        return;
    // Row sets still holding the core keep their statements until they go,
    // so the connection is handed over to a fresh core. A connection given
    // up on closes behind its stuck call, on a thread of its own.
    if (core_.use_count() > 1 || core_->abandoned) {
        auto fresh = std::make_shared<ConnectionCore>();
        fresh->waitHook = core_->waitHook;
        std::swap(core_, fresh);
        letGo(fresh);
        return;
    }
    core_->disconnect();
}

void DbConnection::setWaitHook(DbWaitHook hook) { core_->waitHook = std::move(hook); }

void DbConnection::Cancel() { core_->cancelRunning(); }

} // namespace vantrel
