// The SQLite library the program's connections share with its settings
// store is set up before the program first uses it, which is the settings
// store at start: it does not count its memory, which would take a
// process-wide lock around every allocation of every value read, and its
// connections have no lock of their own, which would be taken dozens of
// times a row. A connection reports the database each column comes from, so
// an edit writes the table it was read from.

#include "ConnectionStrings.h"
#include "DbConnection.h"
#include "DbSteps.h"
#include "DbRecordset.h"
#include "SettingsStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace vantrel;
using namespace vantrel::test;

class SqliteLibraryTest : public QObject {
    Q_OBJECT

private slots:
    void readsWithoutCountingOrLocking()
    {
        QTemporaryDir dir;
        // The program opens its settings before any connection.
        SettingsStore settings(dir.filePath(QStringLiteral("settings.db")));
        settings.SaveSetting(QStringLiteral("Vantrel"), QStringLiteral("Options"), QStringLiteral("Seen"), QStringLiteral("1"));
        const QString path = dir.filePath(QStringLiteral("empty.db"));
        QFile file(path); // an empty file is an empty database
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        ProfileFields fields;
        fields.typeText = QStringLiteral("SQLite");
        fields.location = path;
        DbConnection connection;
        ConfigureConnection(connection, fields, ConnectionPurpose::QueryRun);
        awaitTask(connection.Open());
        awaitTask(connection.Execute(QStringLiteral("CREATE TABLE t (v TEXT)")));
        awaitTask(connection.Execute(QStringLiteral("INSERT INTO t VALUES ('a value'), ('another')")));
        auto rows = awaitTask(connection.Execute(QStringLiteral("SELECT v FROM t ORDER BY v")));
        QCOMPARE(rows->text(0), QStringLiteral("a value"));
        moveNext(*rows);
        QCOMPARE(rows->text(0), QStringLiteral("another"));
        // The library did its work, and counted none of it.
        QCOMPARE(sqlite3_memory_used(), sqlite3_int64(0));
        // A connection of the library has no lock.
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        QVERIFY(sqlite3_db_mutex(db) == nullptr);
        sqlite3_close(db);
    }

    // A table of an attached database is edited there, found by its own
    // key: a stored value that does not read back exactly as its text (a
    // REAL) is left out of the row's WHERE, and the table of the same name
    // in the main database is not touched.
    void anEditWritesTheAttachedDatabasesTable()
    {
        QTemporaryDir dir;
        const QString mainFile = dir.filePath(QStringLiteral("main.db"));
        const QString stagingFile = dir.filePath(QStringLiteral("it's staging.db"));
        auto exec = [](const QString &file, const char *sql) {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        };
        exec(mainFile, "CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO people VALUES (1, 'Ann')");
        exec(stagingFile, "CREATE TABLE people (pid INTEGER PRIMARY KEY, name TEXT, score REAL);"
                          "INSERT INTO people VALUES (1, 'Ann', 0.1 + 0.2)");
        ProfileFields fields;
        fields.typeText = QStringLiteral("SQLite");
        fields.location = mainFile;
        DbConnection connection;
        ConfigureConnection(connection, fields, ConnectionPurpose::QueryRun);
        awaitTask(connection.Open());
        QString quoted = stagingFile;
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        awaitTask(connection.Execute(QStringLiteral("ATTACH '%1' AS staging").arg(quoted)));
        DbRecordset rs;
        rs.CursorLocation = DbRecordset::UseClient;
        awaitTask(rs.Open(QStringLiteral("SELECT pid, name, score FROM staging.people"), connection, 2, 3));
        awaitTask(rs.updateValue(0, 1, QStringLiteral("Staged")));

        auto nameIn = [](const QString &file) {
            sqlite3 *db = nullptr;
            sqlite3_open(file.toUtf8().constData(), &db);
            sqlite3_stmt *statement = nullptr;
            sqlite3_prepare_v2(db, "SELECT name FROM people", -1, &statement, nullptr);
            QString name;
            if (sqlite3_step(statement) == SQLITE_ROW)
                name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
            sqlite3_finalize(statement);
            sqlite3_close(db);
            return name;
        };
        QCOMPARE(nameIn(stagingFile), QStringLiteral("Staged"));
        QCOMPARE(nameIn(mainFile), QStringLiteral("Ann"));
    }
};

QTEST_GUILESS_MAIN(SqliteLibraryTest)
#include "tst_sqlitelibrary.moc"
