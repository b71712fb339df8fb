// The SQLite library the program's connections share with its settings
// store is set up before the program first uses it, which is the settings
// store at start: it does not count its memory, which would take a
// process-wide lock around every allocation of every value read, and its
// connections have no lock of their own, which would be taken dozens of
// times a row.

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
};

QTEST_GUILESS_MAIN(SqliteLibraryTest)
#include "tst_sqlitelibrary.moc"
