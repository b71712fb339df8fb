/*
 * Makes the test table on three database engines and returns the profile that reaches it. Each
 * maker looks for the table by name and fills it when it is absent, so later runs reuse it; the
 * rows themselves are not counted. The values come from the row number by the same formulas in
 * each engine's SQL, so the engines are compared on equal data. On the two servers each call goes
 * through finish(), which turns the event loop until the work has ended and rethrows what it
 * raised.
 */
#include "BenchData.h"

#include "DbConnection.h"
#include "WorkWait.h"
#include "DbRecordset.h"
#include "OdbcTranslation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>

namespace vantrel::bench {

namespace {
// arg() replaces the lowest-numbered marker, %1, with the row count and leaves %05d to SQLite's
// printf. Row 50001 gets qty 46, amount 50007, code C00001, name 'customer number 136' and city
// 'city 241'; its note is NULL because 50001 divides by 3. A change here must be made in the two
// server fills too, or the engines no longer read equal data.
const char *kSqliteFill = R"(
CREATE TABLE bench_rows (id INTEGER PRIMARY KEY, qty INTEGER, amount INTEGER, code VARCHAR(8),
  name VARCHAR(24), city VARCHAR(16), made DATE, note VARCHAR(20));
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)
INSERT INTO bench_rows SELECT i, i % 97, i * 7 % 100000, printf('C%05d', i % 50000),
  'customer number ' || (i % 9973), 'city ' || (i % 311), date('2020-01-01', '+' || (i % 1500) || ' days'),
  CASE WHEN i % 3 = 0 THEN NULL ELSE 'note ' || i END FROM n;
)";

// The fields of a profile that reaches the test server the test services
// started (VANTREL_TEST_<server>_*), or nothing when none runs.
std::optional<ProfileFields> serverFields(const char *server, const QString &typeText)
{
    const auto variable = [server](const char *what) {
        return qEnvironmentVariable((QByteArray("VANTREL_TEST_") + server + '_' + what).constData());
    };
    const QString port = variable("PORT");
    // The port alone decides whether a server counts as running; the other variables are taken as
    // they are, empty when unset.
    if (port.isEmpty())
        return std::nullopt;
    ProfileFields fields;
    fields.typeText = typeText;
    fields.location = variable("HOST") + QLatin1Char(':') + port;
    fields.userName = variable("USER");
    fields.password = variable("PASSWORD");
    fields.databaseName = variable("DATABASE");
    return fields;
}
} // namespace

ProfileFields sqliteTable(const QString &folder, int rows)
{
    // The row count is part of the name unless it is the default, so tables of different sizes lie
    // side by side: 20000000 rows give bench-20000000.db.
    const QString path = QDir(folder).filePath(rows == kRows ? QStringLiteral("bench.db")
                                                             : QStringLiteral("bench-%1.db").arg(rows));
    if (!QFileInfo::exists(path)) {
        // Filled under another name first, so a fill cut short is never taken
        // for the table.
        const QString filling = path + QStringLiteral(".filling");
        // A file left by an interrupted fill already holds the table, and CREATE TABLE would fail
        // on it.
        QFile::remove(filling);
        sqlite3 *db = nullptr;
        sqlite3_open(filling.toUtf8().constData(), &db);
        // sqlite3_exec runs both statements and stops at the first error, so one status covers the
        // whole fill.
        const int status = sqlite3_exec(db, QString::fromLatin1(kSqliteFill).arg(rows).toUtf8().constData(), nullptr,
                                        nullptr, nullptr);
        sqlite3_close(db);
        // The rename comes after the close, when SQLite has let go of the file. After a failed
        // fill the final name stays free and the next call starts afresh.
        if (status == SQLITE_OK)
            QFile::rename(filling, path);
    }
    ProfileFields fields;
    fields.typeText = QStringLiteral("SQLite");
    fields.location = path;
    return fields;
}

std::optional<ProfileFields> mariaDbTable(int rows)
{
    const std::optional<ProfileFields> found = serverFields("MARIADB", QStringLiteral("MySql"));
    if (!found)
        return std::nullopt;
    ProfileFields fields = *found;

    // The default size lives in the profile's own database. Another size needs a first connection
    // there to create its database, which cannot be opened before it exists; the returned profile
    // then names the new one.
    if (rows != kRows) {
        DbConnection server;
        ConfigureConnection(server, fields, ConnectionPurpose::Import);
        finish(server.Open());
        fields.databaseName = QStringLiteral("bench_%1").arg(rows);
        finish(server.Execute(QStringLiteral("CREATE DATABASE IF NOT EXISTS ") + fields.databaseName));
    }
    DbConnection connection;
    ConfigureConnection(connection, fields, ConnectionPurpose::Import);
    connection.CommandTimeout = 0;
    finish(connection.Open());
    auto count = finish(connection.Execute(QStringLiteral(
        "SELECT count(*) FROM information_schema.tables WHERE table_schema = DATABASE() AND table_name = 'bench_rows'")));
    // DATABASE() limits the count to the connected database, so a bench_rows elsewhere on the
    // server does not matter. The value is compared as text.
    if (count->Fields().Item(0).Value() == QLatin1String("0")) {
        // Filled under another name first, so a fill cut short is never taken
        // for the table; a million rows a statement keeps each transaction
        // within what a small server holds.
        finish(connection.Execute(QStringLiteral("DROP TABLE IF EXISTS bench_rows_filling")));
        finish(connection.Execute(QStringLiteral(
            "CREATE TABLE bench_rows_filling (id INTEGER PRIMARY KEY, qty INTEGER, amount INTEGER, code VARCHAR(8), "
            "name VARCHAR(24), city VARCHAR(16), made DATE, note VARCHAR(20))")));
        constexpr int kRowsAStatement = 1000000;
        // seq_A_to_B is a table of MariaDB's sequence engine that yields the numbers A to B, both
        // included. 2500000 rows take three statements: 1 to 1000000, 1000001 to 2000000 and
        // 2000001 to 2500000.
        for (int first = 1; first <= rows; first += kRowsAStatement) {
            const int last = std::min(rows, first + kRowsAStatement - 1);
            finish(connection.Execute(
                QStringLiteral(
                    "INSERT INTO bench_rows_filling SELECT seq, seq % 97, seq * 7 % 100000, "
                    "CONCAT('C', LPAD(seq % 50000, 5, '0')), CONCAT('customer number ', seq % 9973), "
                    "CONCAT('city ', seq % 311), DATE_ADD('2020-01-01', INTERVAL seq % 1500 DAY), "
                    "IF(seq % 3 = 0, NULL, CONCAT('note ', seq)) FROM seq_%1_to_%2")
                    .arg(first)
                    .arg(last)));
        }
        finish(connection.Execute(QStringLiteral("RENAME TABLE bench_rows_filling TO bench_rows")));
    }
    return fields;
}

std::optional<ProfileFields> postgresTable(int rows)
{
    const std::optional<ProfileFields> found = serverFields("POSTGRES", QStringLiteral("PostgreSQL"));
    if (!found)
        return std::nullopt;
    ProfileFields fields = *found;

    if (rows != kRows) {
        DbConnection server;
        ConfigureConnection(server, fields, ConnectionPurpose::Import);
        finish(server.Open());
        fields.databaseName = QStringLiteral("bench_%1").arg(rows);
        // PostgreSQL has no IF NOT EXISTS for CREATE DATABASE, so the catalog is asked first.
        auto known = finish(server.Execute(
            QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = '%1'").arg(fields.databaseName)));
        if (known->Fields().Item(0).Value() == QLatin1String("0"))
            finish(server.Execute(QStringLiteral("CREATE DATABASE ") + fields.databaseName));
    }
    DbConnection connection;
    ConfigureConnection(connection, fields, ConnectionPurpose::Import);
    connection.CommandTimeout = 0;
    finish(connection.Open());
    auto count = finish(connection.Execute(QStringLiteral("SELECT count(*) FROM pg_tables WHERE tablename = 'bench_rows'")));
    if (count->Fields().Item(0).Value() == QLatin1String("0")) {
        finish(connection.Execute(QStringLiteral(
            "CREATE TABLE bench_rows (id INTEGER PRIMARY KEY, qty INTEGER, amount INTEGER, code VARCHAR(8), "
            "name VARCHAR(24), city VARCHAR(16), made DATE, note VARCHAR(20))")));
        // generate_series counts in 32-bit integers here, so i * 7 overflows, and the statement
        // fails, above 306783378 rows. lpad takes text, hence the cast; adding an integer to a
        // date adds days.
        finish(connection.Execute(QStringLiteral(
            "INSERT INTO bench_rows SELECT i, i % 97, i * 7 % 100000, 'C' || lpad((i % 50000)::text, 5, '0'), "
            "'customer number ' || (i % 9973), 'city ' || (i % 311), date '2020-01-01' + (i % 1500), "
            "CASE WHEN i % 3 = 0 THEN NULL ELSE 'note ' || i END FROM generate_series(1, %1) i")
                               .arg(rows)));
    }
    return fields;
}

// The connection is configured but not opened: its string, provider and properties are all the
// translation needs, so no server has to answer.
QString odbcStringFor(const ProfileFields &fields)
{
    DbConnection connection;
    ConfigureConnection(connection, fields, ConnectionPurpose::Import);
    return toOdbcConnectionString(connection.ConnectionString, connection.Provider, connection.Properties, {}, {});
}

} // namespace vantrel::bench
