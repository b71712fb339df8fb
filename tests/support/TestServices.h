#pragma once

// Where the tests find the services that scripts/test starts, and the
// profile fields that reach them.

#include "ConnectionStrings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vantrel {
class DbConnection;
class ResultGrid;
} // namespace vantrel

namespace vantrel::test {

struct ServerLogin {
    QString host;
    int port = 0;
    QString user;
    QString password;
    QString database;
    QString location() const { return host + QLatin1Char(':') + QString::number(port); }
};

// The MariaDB server of the test run, when one was started.
std::optional<ServerLogin> mariaDb();

// Fields of a MySql profile for the server.
ProfileFields mySqlProfile(const ServerLogin &server);

// The PostgreSQL server of the test run, when one was started.
std::optional<ServerLogin> postgres();

// Fields of a PostgreSQL profile for the server.
ProfileFields postgresProfile(const ServerLogin &server);

// A fresh SQLite database file in the test's temporary folder, filled by sql.
QString makeSqliteFile(const QString &name, const QString &sql);

ProfileFields sqliteProfile(const QString &file);

// A connection opened from profile fields as the query run opens it;
// timeout, when given, replaces the command time-out.
std::unique_ptr<DbConnection> openConnection(const ProfileFields &fields, std::optional<int> timeout = {});

// Runs each statement of a script separated by ";" (no ";" inside them).
void runScript(DbConnection &connection, const QString &script);

// The grid's whole content, row by row.
QList<QStringList> contentOf(const ResultGrid &grid);

// The number of the DbError that action raises, 0 when it raises none.
long errorNumberOf(const std::function<void()> &action);

} // namespace vantrel::test

// A test that needs a server fails under CI when it is missing, and skips
// on a developer's machine, saying why. lookup gives the server's login.
#define VANTREL_REQUIRE_SERVER(var, lookup, name, variables)                                          \
    const auto var##Optional = lookup();                                                              \
    if (!var##Optional) {                                                                             \
        if (qgetenv("CI") == "true")                                                                  \
            QFAIL("the " name " test server is not running (" variables " unset)");                  \
        QSKIP("the " name " test server is not running; scripts/test starts it");                     \
    }                                                                                                 \
    const vantrel::test::ServerLogin &var = *var##Optional

#define VANTREL_REQUIRE_MARIADB(var)                                                                  \
    VANTREL_REQUIRE_SERVER(var, vantrel::test::mariaDb, "MariaDB", "VANTREL_TEST_MARIADB_*")

#define VANTREL_REQUIRE_POSTGRES(var)                                                                 \
    VANTREL_REQUIRE_SERVER(var, vantrel::test::postgres, "PostgreSQL", "VANTREL_TEST_POSTGRES_*")
