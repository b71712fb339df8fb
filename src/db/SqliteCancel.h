#pragma once

// The cancel of a SQLite connection and its wait for another program's lock.
// Each connection is used by one thread at a time, so the library keeps no
// lock of its own around it (see prepareSqliteLibrary); a cancel from another
// thread goes to the library's interrupt, which needs none, and wakes the
// program's own wait for a lock, which the library would not end early.

#include <chrono>
#include <condition_variable>
#include <memory>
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

    // ---- the SQLite ODBC driver's connection (until the library serves
    // SQLite files itself) ----

    // Forgets a connection noted on this thread before: call it before the
    // driver connects.
    static void forgetOpenedHere();
    // Takes over the library's connection the driver opened on this thread,
    // or gives nullptr (a driver with a SQLite library of its own). A wait
    // for another program's lock gives up after busyTimeoutMs, as the
    // driver's own wait would.
    static std::unique_ptr<SqliteCancel> takeOpenedHere(int busyTimeoutMs);
    // The driver's own wait for a lock must be (almost) nothing: once the
    // library gives up, the driver would wait its time-out again, and only
    // its own cancel ends that wait. Its connection string gets this.
    static constexpr int kDriverBusyTimeoutMs = 1;
    // A statement of the driver starts: a cancel of the one before does not
    // stop it. Any thread.
    void startStatement();
    // Any thread: stops what runs on the driver's connection.
    void cancel();

private:
    static int onBusy(void *self, int count);
    int busy(int count);

    std::mutex mutex_;
    std::condition_variable cancelled_;
    sqlite3 *db_;
    Flag *running_ = nullptr; // the flag of the call under way
    bool interrupted_ = false; // the interrupt went out during it
    Flag driverFlag_;         // the driver's statements share one
    bool driver_ = false;     // the connection behind the ODBC driver
    const std::chrono::milliseconds busyTimeout_;
    std::chrono::steady_clock::time_point busySince_;
    std::chrono::steady_clock::time_point gaveUpAt_;
};

} // namespace vantrel
