#pragma once

// The library's connection to one SQLite file, shared by a session and its
// statements: a statement that outlives the session's close finds it closed
// and frees only its own memory.
//
// Everything here runs on the connection's thread (the one that opened it),
// except the cancel (see SqliteCancel): the library keeps no lock of its own
// around the connection. A statement let go of on another thread is
// finalized there later.

#include "SqliteCancel.h"

#include <QByteArray>
#include <QString>

#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vantrel {

class SqliteConnection {
public:
    SqliteConnection(sqlite3 *db, int busyTimeoutMs);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    // nullptr once closed.
    sqlite3 *db() const { return db_; }
    // Raises the closed connection's error once closed.
    sqlite3 *openDb() const;
    SqliteCancel &cancel() { return cancel_; }

    // Prepares the first statement of text (UTF-8) and sets tail to what
    // follows it; nullptr where text holds no statement (blanks, comments).
    // Raises the library's error.
    sqlite3_stmt *prepare(const char *text, qsizetype size, const char **tail);
    // Finalizes a statement prepare() gave, unless the close did already;
    // on another thread than the connection's, at its next prepare or close.
    void finalize(sqlite3_stmt *statement);

    // Autocommit off keeps a transaction open from now until the next
    // commit or rollback, and again from the next statement on after it.
    bool autocommit() const { return autocommit_; }
    void setAutocommit(bool on);
    void endTransaction(bool commit);
    // Before a statement runs: the transaction it belongs in, when
    // autocommit is off and none is open (the last one ended, or the
    // library rolled it back after a failure).
    void openTransactionIfOff();
    // Whether a transaction is open on the connection.
    bool inTransaction() const;

    // Rolls back a transaction left open, finalizes every statement and
    // closes the connection. Later calls do nothing.
    void close();

private:
    void exec(const char *sql);
    void finalizeOrphans();

    sqlite3 *db_;
    SqliteCancel cancel_;
    bool autocommit_ = true;
    // Held around the statements' bookkeeping only, so a close cannot race
    // with a statement being freed.
    std::mutex statementsMutex_;
    std::unordered_set<sqlite3_stmt *> statements_;
    std::vector<sqlite3_stmt *> orphans_; // let go of on another thread
    const std::thread::id thread_;
};

} // namespace vantrel
