#include "SqliteConnection.h"

#include "SqliteErrors.h"

#include <sqlite3.h>

#include <climits>

namespace vantrel {

SqliteConnection::SqliteConnection(sqlite3 *db, int busyTimeoutMs)
    : db_(db), cancel_(db, busyTimeoutMs), thread_(std::this_thread::get_id())
{
}

SqliteConnection::~SqliteConnection() { close(); }

sqlite3 *SqliteConnection::openDb() const
{
    if (!db_)
        throw DbError(DbError::NotFound, QStringLiteral("The connection is closed."));
    return db_;
}

sqlite3_stmt *SqliteConnection::prepare(const char *text, qsizetype size, const char **tail)
{
    sqlite3 *db = openDb();
    finalizeOrphans();
    if (size > INT_MAX)
        throw DbError(DbError::NotFound, QStringLiteral("The statement is too long for SQLite."));
    sqlite3_stmt *statement = nullptr;
    const int rc = sqlite3_prepare_v3(db, text, int(size), 0, &statement, tail);
    if (rc != SQLITE_OK)
        throw cancel_.asked() || rc == SQLITE_INTERRUPT ? sqliteCancelled() : sqliteError(db, rc);
    if (statement) {
        std::lock_guard lock(statementsMutex_);
        statements_.insert(statement);
    }
    return statement;
}

void SqliteConnection::finalize(sqlite3_stmt *statement)
{
    if (!statement)
        return;
    std::lock_guard lock(statementsMutex_);
    if (!statements_.count(statement))
        return;
    // Elsewhere it could run beside a call on the connection's thread,
    // which takes it up before its next statement.
    if (std::this_thread::get_id() != thread_) {
        orphans_.push_back(statement);
        return;
    }
    statements_.erase(statement);
    sqlite3_finalize(statement);
}

void SqliteConnection::finalizeOrphans()
{
    std::lock_guard lock(statementsMutex_);
    for (sqlite3_stmt *statement : orphans_) {
        statements_.erase(statement);
        sqlite3_finalize(statement);
    }
    orphans_.clear();
}

bool SqliteConnection::inTransaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

void SqliteConnection::exec(const char *sql)
{
    sqlite3 *db = openDb();
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw sqliteError(db, rc);
}

void SqliteConnection::setAutocommit(bool on)
{
    openDb();
    if (on == autocommit_)
        return;
    if (on) {
        // As autocommit turned on does elsewhere: what the transaction holds
        // is committed. A failed commit leaves autocommit off, and the
        // transaction to the caller's rollback.
        if (inTransaction())
            exec("COMMIT");
        autocommit_ = true;
        return;
    }
    if (!inTransaction())
        exec("BEGIN");
    autocommit_ = false;
}

void SqliteConnection::endTransaction(bool commit)
{
    openDb();
    // Nothing open (nothing ran since the last end, or a failure made the
    // library roll back): there is nothing to keep or undo.
    if (!inTransaction())
        return;
    exec(commit ? "COMMIT" : "ROLLBACK");
}

void SqliteConnection::openTransactionIfOff()
{
    if (!autocommit_ && !inTransaction())
        exec("BEGIN");
}

void SqliteConnection::close()
{
    if (!db_)
        return;
    cancel_.forget();
    {
        // Finalized first: a statement that still holds rows keeps a read
        // lock on the file, and the rollback would end it under them.
        std::lock_guard lock(statementsMutex_);
        for (sqlite3_stmt *statement : statements_)
            sqlite3_finalize(statement);
        statements_.clear();
        orphans_.clear();
    }
    // A transaction left open would keep its locks for as long as the
    // program runs.
    if (inTransaction())
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

} // namespace vantrel
