#include "DbConnection.h"

#include "ConnectionCore.h"
#include "DbRecordset.h"
#include "EventLoop.h"
#include "MariaDbEngine.h"
#include "NativeTarget.h"
#include "OdbcEngine.h"
#include "OdbcTranslation.h"
#include "SqliteEngine.h"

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

Task<bool> ConnectionCore::runStatement(std::shared_ptr<EngineStatement> statement,
                                        std::function<bool(EngineStatement &)> call)
{
    // The task owns its result and its statement: when the wait gives up on
    // a server that no longer answers, the call returns later into this
    // shared state, not into a stack frame that is gone.
    requireUsable();
    auto result = std::make_shared<bool>(false);
    // Only an engine whose cancel must wait for the call needs its times.
    auto times = traits.cancelNeedsTheCallUnderWay ? std::make_shared<CallTimes>() : nullptr;
    EngineStatement *running = statement.get();
    const DbExecutor::Ticket ticket = executor.post([result, statement, call = std::move(call), times] {
        if (times)
            times->startedMs = std::max<long long>(1, steadyMs());
        *result = call(*statement);
        if (times)
            times->returned = true;
    });
    co_await awaitStatement(running, ticket, true, true, times);
    co_return *result;
}

Task<> ConnectionCore::awaitStatement(EngineStatement *statement, DbExecutor::Ticket ticket, bool mayCancel,
                                      bool mayAbandon, std::shared_ptr<CallTimes> times)
{
    // Until the wait has ended the statement is the one a Cancel stops.
    struct Running {
        ConnectionCore &core;
        Running(ConnectionCore &c, EngineStatement *statement) : core(c) { set(statement); }
        ~Running() { set(nullptr); }
        void set(EngineStatement *statement)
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

void ConnectionCore::cancelOnItsOwnThread(EngineStatement *statement, std::shared_ptr<CallTimes> times)
{
    // The MariaDB and PostgreSQL servers stop a statement through a second
    // connection, which hangs on a server that stopped answering: there the
    // cancel runs on a thread of its own. Other engines only send a message
    // on the connection they have, or set a flag, and are cancelled from here.
    // FreeTDS: a cancel right after the call began waits on its own thread
    // until the call has been under way a while, and is dropped when the
    // call has returned meanwhile; a later one goes out from here.
    const bool early = times && (times->startedMs == 0 || steadyMs() - times->startedMs < kCancelAfterCallMs);
    if (!traits.cancelMayBlock && !early) {
        statement->cancel();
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
            statement->cancel();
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
    if (running_)
        running_->cancel();
}

void ConnectionCore::requireUsable() const
{
    if (abandoned)
        throw DbError(DbError::NotFound, QStringLiteral("The connection was given up on after a call that did not end "
                                                        "(the server stopped answering); it can no longer be used."));
}

void ConnectionCore::requireWritable() const
{
    if (traits.readOnly)
        throw DbError(DbError::NotFound, QStringLiteral("The database driver on this machine can only read this "
                                                        "database: nothing was changed."));
}

void DbConnection::requireWritable() const { core_->requireWritable(); }

Task<> ConnectionCore::run(std::function<void()> task)
{
    requireUsable();
    co_await executor.run(std::move(task));
}

Task<std::shared_ptr<EngineStatement>> ConnectionCore::newStatement()
{
    if (!connected)
        throw DbError(DbError::NotFound, QStringLiteral("The connection is closed."));
    // Owned by the call: a statement made for work that has ended is freed
    // with the call, not left behind.
    auto statement = std::make_shared<std::shared_ptr<EngineStatement>>();
    auto make = [this, statement] { *statement = session->newStatement(); };
    co_await run(std::move(make));
    co_return std::move(*statement);
}

void ConnectionCore::disconnect()
{
    executor.runToEndHere([this] {
        if (session)
            session->disconnect();
        connected = false;
        session.reset();
    });
}

// ---- DbConnection ----

DbConnection::DbConnection() : core_(std::make_shared<ConnectionCore>()) {}

DbConnection::~DbConnection() { letGo(core_); }

namespace {
// How long a login waits for a server that does not answer.
constexpr int kLoginTimeoutSeconds = 15;
} // namespace

Task<> DbConnection::Open(QString connectionString, QString user, QString password)
{
    if (core_->connected)
        throw DbError(DbError::NotFound, QStringLiteral("The connection is already open."));
    const QString source = connectionString.isEmpty() ? ConnectionString : connectionString;
    const std::optional<LoginFields> login = connectionString.isEmpty() ? Login : std::nullopt;
    // SQLite files and MySql servers go to the engines' own client
    // libraries; every other kind to its ODBC driver.
    const std::optional<NativeTarget> native = nativeTargetFor(source, Provider, user, password, login);
    const QString odbcString =
        native ? QString() : toOdbcConnectionString(source, Provider, Properties, user, password, login, Drivers);
    // A statement or commit that waits for another program's lock on a
    // SQLite file gives up when the command time-out has passed.
    const int busyTimeoutMs = CommandTimeout > 0 ? CommandTimeout * 1000 : 100000;

    // The login owns what it touches: a Cancel gives up on a server that
    // accepts the connection and never answers, and the login may end later.
    ConnectionCore *core = core_.get();
    auto connected = std::make_shared<bool>(false);
    auto logIn = [core, connected, busyTimeoutMs, native, odbcString] {
        std::unique_ptr<EngineSession> session;
        if (!native)
            session = openOdbcSession(odbcString, kLoginTimeoutSeconds);
        else if (native->engine == NativeTarget::Engine::Sqlite)
            session = openSqliteSession(*native, busyTimeoutMs);
        else
            session = openMariaDbSession(*native, kLoginTimeoutSeconds);
        core->traits = session->traits();
        core->session = std::move(session);
        // Set here, not by the waiting side: a login given up on that
        // succeeds later is still disconnected when the core goes.
        core->connected = true;
        *connected = true;
    };
    const DbExecutor::Ticket ticket = core->executor.post(std::move(logIn));
    GivenUpUnlessWaited unlessWaited{*core, ticket};
    WatchOutcome outcome = co_await core->executor.wait(ticket, [] {}, 0, core->waitHook, 0);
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
