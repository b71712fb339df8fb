/*
 * Opens an existing SQLite file and puts a session in front of it. The session forwards
 * autocommit, commit, rollback and disconnect to a SqliteConnection that it shares with the
 * statements it hands out. Disconnecting therefore closes the connection under those statements
 * too, while the object itself lives until the last holder lets go.
 */
#include "SqliteEngine.h"

#include "SqliteConnection.h"
#include "SqliteLibrary.h"
#include "SqliteStatement.h"

#include <QFileInfo>

#include <sqlite3.h>

namespace vantrel {

namespace {

EngineTraits sqliteTraits()
{
    EngineTraits traits;
    traits.oneStatementPerCall = true;
    // The library's interrupt is safe while a row is stepped to.
    traits.cancelsDuringFetch = true;
    traits.identifierQuote = QStringLiteral("\"");
    return traits;
}

class SqliteSession final : public EngineSession {
public:
    explicit SqliteSession(std::shared_ptr<SqliteConnection> connection) : connection_(std::move(connection)) {}
    // Does nothing more after an explicit disconnect, as close() returns at once when already
    // closed.
    ~SqliteSession() override { disconnect(); }

    const EngineTraits &traits() const override
    {
        static const EngineTraits traits = sqliteTraits();
        return traits;
    }
    std::unique_ptr<EngineStatement> newStatement() override
    {
        // Called only for its error: a closed session raises it here instead of handing out a
        // statement.
        connection_->openDb();
        return std::make_unique<SqliteStatement>(connection_);
    }
    void setAutocommit(bool on) override { connection_->setAutocommit(on); }
    void endTransaction(bool commit) override { connection_->endTransaction(commit); }
    void disconnect() override { connection_->close(); }

private:
    std::shared_ptr<SqliteConnection> connection_;
};

} // namespace

std::unique_ptr<EngineSession> openSqliteSession(const NativeTarget &target, int busyTimeoutMs)
{
    prepareSqliteLibrary();
    // An absolute path is never read as a URI, whatever the file is called.
    const QString path = QFileInfo(target.file).absoluteFilePath();
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // Read before the close, which frees the handle that owns the message; a failed open
        // usually leaves one to close.
        const QString reason = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw DbError(DbError::NotFound,
                      QStringLiteral("The SQLite file %1 could not be opened: %2.").arg(target.file, reason));
    }
    return std::make_unique<SqliteSession>(std::make_shared<SqliteConnection>(db, busyTimeoutMs));
}

} // namespace vantrel
