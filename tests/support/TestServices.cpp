/*
 * Gives tests their databases: logins for shared servers read from environment variables, SQLite
 * files built from SQL, and the profile fields that describe either. openConnection() turns such
 * fields into an open connection, on which runScript() can then prepare data. The remaining
 * helpers turn a grid or a thrown error into plain values to compare.
 */
#include "TestServices.h"

#include "AwaitTask.h"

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

namespace {
// The server whose VANTREL_TEST_<prefix>_* variables scripts/test-services wrote.
std::optional<ServerLogin> serverFromEnvironment(const QString &prefix)
{
    // With prefix MARIADB, "PORT" reads VANTREL_TEST_MARIADB_PORT.
    auto variable = [&](const char *name) {
        return qEnvironmentVariable(qPrintable(QStringLiteral("VANTREL_TEST_%1_%2").arg(prefix, QLatin1String(name))));
    };
    const QString port = variable("PORT");
    // The port alone decides whether the server counts as available; unset and empty are the same
    // here, and the other variables may be missing.
    if (port.isEmpty())
        return std::nullopt;
    ServerLogin login;
    login.host = variable("HOST");
    if (login.host.isEmpty())
        login.host = QStringLiteral("127.0.0.1");
    login.port = port.toInt();
    login.user = variable("USER");
    login.password = variable("PASSWORD");
    login.database = variable("DATABASE");
    return login;
}

ProfileFields serverProfile(const QString &type, const ServerLogin &server)
{
    ProfileFields fields;
    fields.typeText = type;
    fields.location = server.location();
    fields.userName = server.user;
    fields.password = server.password;
    fields.databaseName = server.database;
    return fields;
}
} // namespace

std::optional<ServerLogin> mariaDb() { return serverFromEnvironment(QStringLiteral("MARIADB")); }

ProfileFields mySqlProfile(const ServerLogin &server) { return serverProfile(QStringLiteral("MySql"), server); }

std::optional<ServerLogin> postgres() { return serverFromEnvironment(QStringLiteral("POSTGRES")); }

ProfileFields postgresProfile(const ServerLogin &server)
{
    return serverProfile(QStringLiteral("PostgreSQL"), server);
}

QString makeSqliteFile(const QString &name, const QString &sql)
{
    const QString path = QDir(TestEnvironment::root()).filePath(name);
    // sqlite3_open() would open a file left under this name, and its old tables would clash with
    // the script's CREATE statements.
    QFile::remove(path);
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    char *error = nullptr;
    // sqlite3_exec() stops at the first failing statement and what was committed before it stays.
    // The failure is only logged and the path is still returned, so a test may meet a partly
    // filled file.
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
    // Runs before the timeout is set, so that a timeout given by the caller has the last word;
    // without one, the configured value stays.
    ConfigureConnection(*connection, fields, ConnectionPurpose::QueryRun);
    if (timeout)
        connection->CommandTimeout = *timeout;
    awaitTask(connection->Open());
    return connection;
}

void runScript(DbConnection &connection, const QString &script)
{
    // Cuts at every semicolon, even inside quotes: 'a;b' would become two broken statements, so
    // scripts must use semicolons only as separators. The trim check drops the blank rest after
    // the last one.
    for (const QString &statement : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!statement.trimmed().isEmpty())
            awaitTask(connection.Execute(statement));
    }
}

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

// 0 means that no AppError was thrown, and an AppError numbered 0 looks the same. Exceptions of
// other types pass through to the caller.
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
