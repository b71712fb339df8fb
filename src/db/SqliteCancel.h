#pragma once

// The cancel of a SQLite connection and its wait for another program's lock.
// Each connection is used by one thread at a time, so the library keeps no
// lock of its own around it (see prepareSqliteLibrary); a cancel from another
// thread goes to the library's interrupt, which needs none, and wakes the
// program's own wait for a lock, which the library would not end early.

#include <chrono>
#include <condition_variable>
#include <mutex>

struct sqlite3;

namespace vantrel {

class SqliteCancel {
public:
    // What one statement's calls share with a cancel of them. Guarded by the
    // connection's SqliteCancel.
    struct Flag {
        bool asked = false;
    };

    // Installs the wait for a lock on db: it gives up after busyTimeoutMs,
    // or at once when the call that waits is cancelled.
    SqliteCancel(sqlite3 *db, int busyTimeoutMs);
    SqliteCancel(const SqliteCancel &) = delete;
    SqliteCancel &operator=(const SqliteCancel &) = delete;

    // Connection thread: a call of the statement that owns flag starts;
    // false when a cancel came for it before it started (the layer may have
    // queued the call already), and the call must end at once as cancelled.
    bool begin(Flag &flag);
    // Connection thread: the call has ended; its cancel is used up. True
    // when the library's interrupt went out during it: the interrupt lasts
    // as long as any statement of the connection is under way, so what the
    // call left under way must be reset.
    [[nodiscard]] bool end();
    // Connection thread, inside a call: whether a cancel asked it to stop.
    bool asked();

    // Any thread: stops the call of the statement that owns flag now, or
    // the next one it starts.
    void cancel(Flag &flag);

    // The connection closes: later cancels only note what they asked.
    void forget();

private:
    static int onBusy(void *self, int count);
    int busy(int count);

    std::mutex mutex_;
    std::condition_variable cancelled_;
    sqlite3 *db_;
    Flag *running_ = nullptr; // the flag of the call under way
    bool interrupted_ = false; // the interrupt went out during it
    const std::chrono::milliseconds busyTimeout_;
    std::chrono::steady_clock::time_point busySince_;
};

} // namespace vantrel
