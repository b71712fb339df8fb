/*
 * Supplies tests with databases and with ways to look at results. Servers come from environment
 * variables and SQLite files are made on the spot; either one yields profile fields, which
 * openConnection() turns into an open connection. The remaining helpers run scripts on it, read a
 * grid's text and catch error numbers.
 */
#include "TestServices.h"

#include "DbConnection.h"
#include "AppError.h"
#include "DbRecordset.h"
#include "ResultGrid.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <sqlite3.h>

namespace vantrel::test {

// The port variable alone decides whether there is a server. Only the host has a default; user,
// password and database are empty when unset.
std::optional<ServerLogin> mariaDb()
{
    const QString port = qEnvironmentVariable("VANTREL_TEST_MARIADB_PORT");
    if (port.isEmpty())
        return std::nullopt;
    ServerLogin login;
    login.host = qEnvironmentVariable("VANTREL_TEST_MARIADB_HOST", QStringLiteral("127.0.0.1"));
    login.port = port.toInt();
    login.user = qEnvironmentVariable("VANTREL_TEST_MARIADB_USER");
    login.password = qEnvironmentVariable("VANTREL_TEST_MARIADB_PASSWORD");
    login.database = qEnvironmentVariable("VANTREL_TEST_MARIADB_DATABASE");
    return login;
}

ProfileFields mySqlProfile(const ServerLogin &server)
{
    ProfileFields fields;
    fields.typeText = QStringLiteral("MySql");
    fields.location = server.location();
    fields.userName = server.user;
    fields.password = server.password;
    fields.databaseName = server.database;
    return fields;
}

QString makeSqliteFile(const QString &name, const QString &sql)
{
    const QString path = QDir(TestEnvironment::root()).filePath(name);
    // Removing an earlier file lets a repeated name start from an empty database.
    QFile::remove(path);
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    char *error = nullptr;
    // Execution stops at the first failing statement and keeps what ran before it. The failure is
    // only logged, and the path is returned all the same. SQLite allocates the error text, so
    // sqlite3_free() releases it.
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        qWarning("fixture SQL failed: %s", error);
        sqlite3_free(error);
    }
    sqlite3_close(db);
    return path;
}

ProfileFields sqliteProfile(const QString &file)
{
    ProfileFields fields;
    fields.typeText = QStringLiteral("SQLite");
    fields.location = file;
    return fields;
}

std::unique_ptr<DbConnection> openConnection(const ProfileFields &fields, std::optional<int> timeout)
{
    auto connection = std::make_unique<DbConnection>();
    ConfigureConnection(*connection, fields, ConnectionPurpose::QueryRun);
    // Set after ConfigureConnection() so that the caller's value wins, and before Open() so that
    // it already holds then. A timeout of 0 is passed on too; only a missing one leaves the
    // setting alone.
    if (timeout)
        connection->CommandTimeout = *timeout;
    connection->Open();
    return connection;
}

void runScript(DbConnection &connection, const QString &script)
{
    // The split looks at the character alone, so a script must have no semicolon inside a literal
    // or trigger body. Blank pieces, such as a line break after the last semicolon, are skipped.
    for (const QString &statement : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!statement.trimmed().isEmpty())
            connection.Execute(statement);
    }
}

// Each inner list has cols() texts, and a grid without rows gives an empty list, so tests can
// compare whole results at once.
QList<QStringList> contentOf(const ResultGrid &grid)
{
    QList<QStringList> rows;
    for (int r = 0; r < grid.rows(); ++r) {
        QStringList row;
        for (int c = 0; c < grid.cols(); ++c)
            row << grid.text(r, c);
        rows << row;
    }
    return rows;
}

// 0 means that no AppError was thrown. Exceptions of other types pass through to the caller.
long errorNumberOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const AppError &error) {
        return error.number();
    }
    return 0;
}

} // namespace vantrel::test
