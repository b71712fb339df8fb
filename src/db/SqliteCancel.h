#pragma once

// A cancel for a SQLite ODBC connection, sent to the SQLite library's own
// connection behind the driver's rather than through the driver. The
// driver's SQLCancel closes the statement under the call running on the
// connection's thread; the library's interrupt only asks what runs there to
// stop, and is made to be called from any thread. The library then needs no
// lock of its own around each connection (see prepareSqliteLibrary).

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

struct sqlite3;

namespace vantrel {

class SqliteCancel {
public:
    // Forgets a connection noted on this thread before: call it before the
    // driver connects.
    static void forgetOpenedHere();
    // Takes over the library's connection the driver opened on this thread,
    // or gives nullptr (a driver with a SQLite library of its own). A wait
    // for another program's lock gives up after busyTimeoutMs, as the
    // driver's own wait would.
    static std::unique_ptr<SqliteCancel> takeOpenedHere(int busyTimeoutMs);

    explicit SqliteCancel(sqlite3 *db, int busyTimeoutMs);
    SqliteCancel(const SqliteCancel &) = delete;
    SqliteCancel &operator=(const SqliteCancel &) = delete;

    // Any thread: stops the statement that runs, and a wait for a lock.
    void cancel();
    // A new statement starts: a cancel of the one before does not stop it.
    void startStatement();

    // The driver's own wait for a lock must be (almost) nothing: once the
    // library gives up, the driver would wait its time-out again, and only
    // its own cancel ends that wait. Its connection string gets this.
    static constexpr int kDriverBusyTimeoutMs = 1;
    // The connection closes: later cancels do nothing.
    void forget();

private:
    static int onBusy(void *self, int count);
    int busy(int count);

    std::mutex mutex_;
    std::condition_variable cancelled_;
    sqlite3 *db_;
    bool cancelAsked_ = false;
    const std::chrono::milliseconds busyTimeout_;
    std::chrono::steady_clock::time_point busySince_;
    std::chrono::steady_clock::time_point gaveUpAt_;
};

} // namespace vantrel
