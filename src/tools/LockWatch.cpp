/*
 * Holds the decisions of the lock watch apart from any window, and reads one lock listing from the
 * server. The free functions turn counts, error numbers and states into notices, status texts,
 * captions and timer settings, and keep no state. A LockCheck is used once: open() first, then
 * countRow() and next() in turn until atEnd() is true, with count() giving the total so far.
 */
#include "LockWatch.h"

#include "DbCommand.h"
#include "DbConnection.h"
#include "DbError.h"
#include "DbRecordset.h"
#include "DbRelease.h"

#include <QLocale>

namespace vantrel::tools {

QString watchConnectionString(const QString &server, const QString &user, const QString &password,
                              const QString &database)
{
    // An empty field still leaves its key in the string: a blank user gives "UID=;".
    return QStringLiteral("Driver={SQL Server};Server=") + server.trimmed() + QStringLiteral(";UID=") +
           user.trimmed() + QStringLiteral(";PWD=") + password.trimmed() +
           QStringLiteral(";WSID=ZUDOVURAD;Language=us_english;Database=") + database.trimmed() +
           QStringLiteral(" ;DSN=;");
}

bool isWaitingStatus(QStringView status, bool isNull)
{
    // "WAIT" and "WAITING" count; "Wait" and "GRANT" do not.
    return !isNull && status.contains(QLatin1String("WAIT"), Qt::CaseSensitive);
}

// With 3 waiting locks, Locks gives "Sql Locks" and NoLocks gives nothing; with 0 it is Locks that
// gives nothing and NoLocks that gives "Sql No Locks".
std::optional<QString> noticeFor(WatchCondition condition, qint64 waitingLocks)
{
    if (condition == WatchCondition::Locks && waitingLocks > 0)
        return QStringLiteral("Sql Locks");
    if (condition == WatchCondition::NoLocks && waitingLocks == 0)
        return QStringLiteral("Sql No Locks");
    return std::nullopt;
}

QString watchTime(const QDateTime &when)
{
    return QLocale::system().toString(when, QLocale::ShortFormat);
}

QString lockCountStatus(qint64 waitingLocks, const QDateTime &when)
{
    return QString::number(waitingLocks) + QStringLiteral(" Locks at ") + watchTime(when);
}

QString timedOutStatus(const QDateTime &when)
{
    return QStringLiteral(" Timmed Out at ") + watchTime(when);
}

WatchFailure watchFailure(long errorNumber)
{
    if (errorNumber == DbError::NotFound)
        return {true, QStringLiteral("Could not find Database: Check database and server names.")};
    if (errorNumber == DbError::LoginFailed)
        return {true, QStringLiteral("Problem with Login: Check username and password.")};
    // Any other error number counts as passing trouble, so the watch tries again.
    return {false, QString()};
}

QString captionOf(WatchState state)
{
    return state == WatchState::Idle ? QStringLiteral("&Run") : QStringLiteral("&Stop");
}

bool timerRunsIn(WatchState state)
{
    return state == WatchState::Waiting;
}

// ---- LockCheck ----

LockCheck::LockCheck(ToolTarget target, DbWaitHook hook, int commandTimeoutSeconds)
    : target_(std::move(target)), hook_(std::move(hook)), commandTimeout_(commandTimeoutSeconds)
{
}

// The two pointers are tested separately because open() makes the connection first: if connecting
// fails, connection_ is set while rows_ is still null.
LockCheck::~LockCheck()
{
    // A listing left unread (a stop) is thrown away off the window's thread.
    if (rows_ || connection_)
        releaseInBackground(std::move(rows_), std::move(connection_));
}

// The hook goes in before Open(), so it already covers the connecting. Open() gets empty strings
// because configure() has prepared the connection from the target.
Task<> LockCheck::open()
{
    connection_ = std::make_unique<DbConnection>();
    connection_->setWaitHook(hook_);
    target_.configure(*connection_);
    connection_->CommandTimeout = commandTimeout_;
    co_await connection_->Open(QString(), QString(), QString());
    DbCommand command;
    command.ActiveConnection = connection_.get();
    command.CommandText = lockListing(target_.engine);
    rows_ = std::make_unique<DbRecordset>();
    co_await rows_->Open(command, DbRecordset::OpenKeyset, DbRecordset::LockReadOnly);
}

bool LockCheck::atEnd() const
{
    // The null test comes first, so this may be asked before open() has made the rows. A closed
    // listing counts as ended.
    return !rows_ || rows_->State() == DbState::Closed || rows_->Eof();
}

// Needs a current row, so call it only while atEnd() is false, and once per row, or the row is
// counted twice.
void LockCheck::countRow()
{
    const DbField status = rows_->Fields().Item(lockStatusColumn(target_.engine));
    if (isWaitingStatus(status.Value(), status.isNull()))
        ++count_;
}

Task<> LockCheck::next()
{
    co_await rows_->MoveNext();
}

} // namespace vantrel::tools
