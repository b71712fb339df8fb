#include "SqliteCancel.h"

#include <sqlite3.h>

#include <utility>

namespace vantrel {

SqliteCancel::SqliteCancel(sqlite3 *db, int busyTimeoutMs) : db_(db), busyTimeout_(busyTimeoutMs)
{
    // In place of the library's own wait, which nothing ends early.
    sqlite3_busy_handler(db_, &SqliteCancel::onBusy, this);
}

bool SqliteCancel::begin(Flag &flag)
{
    std::lock_guard lock(mutex_);
    running_ = &flag;
    return !flag.asked;
}

bool SqliteCancel::end()
{
    std::lock_guard lock(mutex_);
    if (running_)
        running_->asked = false;
    running_ = nullptr;
    return std::exchange(interrupted_, false);
}

bool SqliteCancel::asked()
{
    std::lock_guard lock(mutex_);
    return running_ && running_->asked;
}

void SqliteCancel::cancel(Flag &flag)
{
    std::lock_guard lock(mutex_);
    flag.asked = true;
    // Only the call under way is interrupted: the library's interrupt stops
    // every statement of the connection that is under way, and one that
    // holds rows not yet read would lose them.
    if (!db_ || running_ != &flag)
        return;
    sqlite3_interrupt(db_);
    interrupted_ = true;
    cancelled_.notify_all();
}

void SqliteCancel::forget()
{
    sqlite3 *db = nullptr;
    {
        std::lock_guard lock(mutex_);
        db = std::exchange(db_, nullptr);
    }
    if (db)
        sqlite3_busy_handler(db, nullptr, nullptr);
}

int SqliteCancel::onBusy(void *self, int count) { return static_cast<SqliteCancel *>(self)->busy(count); }

// Another program holds the lock: tries again every 10 ms until the time-out
// or a cancel of the call that waits.
int SqliteCancel::busy(int count)
{
    using namespace std::chrono_literals;
    const auto now = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    if (count == 0)
        busySince_ = now;
    const auto stop = [this] { return running_ && running_->asked; };
    if (!stop() && now - busySince_ < busyTimeout_)
        cancelled_.wait_for(lock, 10ms, stop);
    return stop() || std::chrono::steady_clock::now() - busySince_ >= busyTimeout_ ? 0 : 1;
}

} // namespace vantrel
