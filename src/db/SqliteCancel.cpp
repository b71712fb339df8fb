#include "SqliteCancel.h"

#include "SqliteLibrary.h"

#include <sqlite3.h>

#include <utility>

namespace vantrel {

void SqliteCancel::forgetOpenedHere() { takeSqliteConnectionOpenedHere(); }

std::unique_ptr<SqliteCancel> SqliteCancel::takeOpenedHere(int busyTimeoutMs)
{
    sqlite3 *db = takeSqliteConnectionOpenedHere();
    if (!db)
        return nullptr;
    return std::make_unique<SqliteCancel>(db, busyTimeoutMs);
}

SqliteCancel::SqliteCancel(sqlite3 *db, int busyTimeoutMs) : db_(db), busyTimeout_(busyTimeoutMs)
{
    // In place of the driver's wait for a lock held by another program,
    // which only the driver's own cancel ends early.
    sqlite3_busy_handler(db_, &SqliteCancel::onBusy, this);
}

void SqliteCancel::cancel()
{
    std::lock_guard lock(mutex_);
    if (!db_)
        return;
    cancelAsked_ = true;
    sqlite3_interrupt(db_);
    cancelled_.notify_all();
}

void SqliteCancel::startStatement()
{
    std::lock_guard lock(mutex_);
    cancelAsked_ = false;
}

void SqliteCancel::forget()
{
    sqlite3 *db = nullptr;
    {
        std::lock_guard lock(mutex_);
        db = std::exchange(db_, nullptr);
    }
    // Outside the lock: the library calls busy() holding its connection's
    // lock, so the two are only ever taken in that order.
    if (db)
        sqlite3_busy_handler(db, nullptr, nullptr);
}

int SqliteCancel::onBusy(void *self, int count) { return static_cast<SqliteCancel *>(self)->busy(count); }

// Another program holds the lock: tries again every 10 ms until the time-out
// or a cancel. The driver runs a statement the library gave up on once more
// at once; that run is part of the same wait.
int SqliteCancel::busy(int count)
{
    using namespace std::chrono_literals;
    const auto now = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    if (count == 0) {
        if (now - gaveUpAt_ < 100ms)
            return 0;
        busySince_ = now;
    }
    if (!cancelAsked_ && now - busySince_ < busyTimeout_)
        cancelled_.wait_for(lock, 10ms, [this] { return cancelAsked_; });
    if (cancelAsked_ || std::chrono::steady_clock::now() - busySince_ >= busyTimeout_) {
        cancelAsked_ = false; // a cancel ends one wait, as the driver's does
        gaveUpAt_ = std::chrono::steady_clock::now();
        return 0;
    }
    return 1;
}

} // namespace vantrel
