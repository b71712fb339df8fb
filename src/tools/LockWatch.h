#pragma once

// The rules of the lock watch that need no window: its connection string,
// what counts as a waiting lock, what a check's count asks for, what a
// failed check does, and the states the watch goes through. LockCheck reads
// one lock listing of the server.

#include "DbExecutor.h"
#include "Task.h"
#include "ToolEngine.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

namespace vantrel {

class DbConnection;
class DbRecordset;

namespace tools {

// "Driver={SQL Server};Server=...;UID=...;PWD=...;WSID=ZUDOVURAD;
// Language=us_english;Database=... ;DSN=;", each field trimmed; a blank
// stands between the database and ";DSN=;".
QString watchConnectionString(const QString &server, const QString &user, const QString &password,
                              const QString &database);

// A lock status that counts as waiting: "WAIT" anywhere in it, letter case
// included; a null status never does.
bool isWaitingStatus(QStringView status, bool isNull);

// What the watch waits for: waiting locks ("Check for Locks") or none left
// ("Check for No Locks").
enum class WatchCondition { Locks, NoLocks };

// The notice a check's count calls for ("Sql Locks", "Sql No Locks"), or
// nothing when the condition is not met yet and the watch checks again in a
// minute.
std::optional<QString> noticeFor(WatchCondition condition, qint64 waitingLocks);

// The date and time as the status line shows them.
QString watchTime(const QDateTime &when);
// The status line after a row of the listing: the count so far, " Locks at "
// and the time.
QString lockCountStatus(qint64 waitingLocks, const QDateTime &when);
// The status line after a check that failed for any other reason than the
// two the user must fix: " Timmed Out at " and the time.
QString timedOutStatus(const QDateTime &when);

// What a failed check does, by the error number the database access gives.
struct WatchFailure {
    // True: show message and stop checking until the user clicks Stop.
    // False: show nothing, put the time-out text in the status line and
    // check again after the interval.
    bool halts = false;
    QString message;
};
WatchFailure watchFailure(long errorNumber);

// The states of the watch and how each shows: the button's caption and
// whether the minute timer runs.
//   Idle      "&Run"   timer off: window opened, Stop clicked, notice sent
//   Checking  "&Stop"  timer off: a check runs
//   Waiting   "&Stop"  timer on:  condition not met, or a check timed out
//   Halted    "&Stop"  timer off: a login or database failure, or the
//                                 inputs failed their checks at a tick
enum class WatchState { Idle, Checking, Waiting, Halted };
QString captionOf(WatchState state);
bool timerRunsIn(WatchState state);

// The minute between two checks.
inline constexpr int kWatchIntervalMs = 60000;

// One reading of the server's lock listing: its own connection, the
// engine's listing ("sp_lock" on SQL Server) through a command, the rows
// opened keyset and read-only. open() raises DbError when the server, the
// login or the statement fails; each countRow() then counts the current row
// when its status column is waiting, and next() moves on. The wait hook keeps the window alive while
// the server works and may ask to cancel the statement.
class LockCheck {
public:
    LockCheck(ToolTarget target, DbWaitHook hook, int commandTimeoutSeconds);
    ~LockCheck();
    LockCheck(const LockCheck &) = delete;
    LockCheck &operator=(const LockCheck &) = delete;

    Task<> open();
    bool atEnd() const;
    void countRow();
    Task<> next();
    qint64 count() const { return count_; }

private:
    ToolTarget target_;
    DbWaitHook hook_;
    int commandTimeout_;
    std::unique_ptr<DbConnection> connection_;
    std::unique_ptr<DbRecordset> rows_;
    qint64 count_ = 0;
};

} // namespace tools
} // namespace vantrel
