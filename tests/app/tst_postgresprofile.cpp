// A PostgreSQL profile through the real window against the test run's
// PostgreSQL server: the value texts of the common types in every
// presentation, several results of one text, the error numbers with the
// server's own words, and Cancel of a statement the server is still
// running.

#include "AwaitTask.h"
#include "DbConnection.h"
#include "DbRecordset.h"
#include "Form1.h"
#include "FormFile.h"
#include "RecordingDialogs.h"
#include "Relay.h"
#include "ResultGrid.h"
#include "SettingsStore.h"
#include "StoppedProcess.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "WindowTesting.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// The row with i = 1 fills every column; the row with i = -2 leaves all but i and b NULL, so each
// type is seen both with a value and without one. Dropping the table first lets the script run
// again on a server that already has it.
const char *kTypes = R"(
DROP TABLE IF EXISTS pg_types;
CREATE TABLE pg_types (i integer PRIMARY KEY, n numeric(10,2), t text, v varchar(20), d date, ts timestamp,
                       b boolean, raw bytea);
INSERT INTO pg_types VALUES (1, 1234.5, 'Zoë Ånström', 'Malmö', '2024-03-05', '2024-03-05 14:30:15', true,
                             '\x00ff10');
INSERT INTO pg_types VALUES (-2, NULL, NULL, NULL, NULL, NULL, false, NULL)
)";

// Reads a row from column 2 on, so the values line up with the select list; columns 0 and 1 are
// left out. Row 0 holds the column names, and the first row of data is row 1.
QStringList gridRow(Form1 &w, int row)
{
    QStringList cells;
    for (int c = 2; c < w.grid().cols(); ++c)
        cells << w.grid().text(row, c);
    return cells;
}

} // namespace

// Qt Test calls each slot that has a matching _data function once per data row, and QFETCH picks
// the row's values up by column name. Tests that look at the server's state do so through a
// connection of their own, beside the window's.
class PostgresProfileTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and before each data row. The tests compare the recorded
    // messages exactly, so one left over from an earlier row would fail the next.
    void init()
    {
        deleteSettingSections({"Options", "Profiles"});
        recordingDialogs().clear();
    }

    void valueTextsInEveryOutput()
    {
        VANTREL_REQUIRE_POSTGRES(server);
        const ProfileFields fields = postgresProfile(server);
        runScript(*openConnection(fields), QString::fromUtf8(kTypes));
        // Descending order puts i = 1 ahead of i = -2, which is the order of the two expected rows
        // below.
        const QString sql = QStringLiteral("select i, n, t, v, d, ts, b, raw from pg_types order by i desc");
        const QStringList header{"i", "n", "t", "v", "d", "ts", "b", "raw"};
        // The texts differ from what the script inserted: numeric(10,2) pads 1234.5 to 1234.50,
        // true reads as 1, and the bytes come as 0x with capital hex digits.
        const QStringList first{"1", "1234.50", "Zoë Ånström", "Malmö", "2024-03-05", "2024-03-05 14:30:15", "1",
                                "0x00FF10"};
        // NULL reads as an empty text in every type, while false reads as 0, so the two stay
        // distinguishable.
        const QStringList second{"-2", "", "", "", "", "", "0", ""};

        Form1 w;
        fill(w, fields);
        runText(w, sql);
        QCOMPARE(recordingDialogs().messages, QStringList());
        // The grid counts its header as a row, hence 3 here against the 2 in the status panel.
        QCOMPARE(w.grid().rows(), 3);
        QCOMPARE(gridRow(w, 0), header);
        QCOMPARE(gridRow(w, 1), first);
        QCOMPARE(gridRow(w, 2), second);
        QCOMPARE(w.StatusPanel1->text(), QStringLiteral("Rows: 2"));

        // The delimiter also follows the last value: cells a and b with a tab and a line feed give
        // "a\tb\t\n".
        auto lines = [](const QStringList &cells, const QString &delimiter, const QString &end) {
            return cells.join(delimiter) + delimiter + end;
        };
        w.PlainText->trigger();
        runText(w, sql);
        QCOMPARE(w.Text2->toPlainText(), lines(header, "\t", "\n") + lines(first, "\t", "\n") +
                                             lines(second, "\t", "\n"));

        const QString path = TestEnvironment::root() + QStringLiteral("/pg-out.txt");
        // The answer has to be in place before the file output action is triggered further down.
        answerFileChooserWith(path);
        w.DataGrid->trigger(); // plain text off: the file takes the rows
        w.DataOutputtoFile->trigger();
        QVERIFY(settle());
        runText(w, sql);
        QCOMPARE(recordingDialogs().messages, QStringList{QStringLiteral("Export Complete")});
        QFile file(path);
        // Opened without QIODevice::Text, so the \r\n line ends are compared as they stand in the
        // file, including the one empty line after the last row.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 lines(header, "|", "\r\n") + lines(first, "|", "\r\n") + lines(second, "|", "\r\n") + "\r\n");
    }

    void severalStatementsOfOneText_data()
    {
        // Each text hides semicolons where they do not end a statement, and holds exactly one
        // insert of 7, so a wrong split shows either as an error or as a wrong count.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "select 1 as one; insert into pg_many values (7); select 2" << "1";
        QTest::newRow("quoted ;") << "select 'a;''b' as x; insert into pg_many values (7)" << "a;'b";
        QTest::newRow("quoted name") << "select 1 as \"x;\"\"y\"; insert into pg_many values (7)" << "1";
        QTest::newRow("E text") << "select E'c\\';d' as x; insert into pg_many values (7)" << "c';d";
        // The $t$ quotes hold e;$$f, where the inner $$ is plain text because only $t$ closes
        // them. Joined with g; from the second pair, this gives e;$$fg;.
        QTest::newRow("dollar quotes") << "select $t$e;$$f$t$ || $$g;$$ as x; insert into pg_many values (7)"
                                       << "e;$$fg;";
        QTest::newRow("comments") << "/* a; /* nested; */ b; */ select 3 -- c;\n; insert into pg_many values (7);"
                                  << "3";
        QTest::newRow("dollar signs in a name") << "select 5 as x$y$; insert into pg_many values (7)" << "5";
    }

    // Each statement runs on its own: the first result is shown, every
    // other statement runs, and a later failure keeps what ran before.
    void severalStatementsOfOneText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        VANTREL_REQUIRE_POSTGRES(server);
        const ProfileFields fields = postgresProfile(server);
        // A second session sees only committed rows, so the counts below prove that the window's
        // inserts were committed and not merely run.
        auto check = openConnection(fields);
        runScript(*check, QStringLiteral("DROP TABLE IF EXISTS pg_many; CREATE TABLE pg_many (x int PRIMARY KEY)"));
        auto count = [&] {
            return awaitTask(check->Execute(QStringLiteral("select count(*) from pg_many")))->Fields().Item(0).Value();
        };
        Form1 w;
        fill(w, fields);
        runText(w, text);
        QCOMPARE(recordingDialogs().messages, QStringList());
        QCOMPARE(w.grid().text(1, 2), shown);
        QCOMPARE(count(), QStringLiteral("1"));

        // The 7 is already there from the first text, so the last insert breaks the primary key.
        // The 8 before it must survive, which makes the count 2, and the grid must still show the
        // 9.
        runText(w, QStringLiteral("select 9; insert into pg_many values (8); insert into pg_many values (7)"));
        QCOMPARE(recordingDialogs().messages.size(), 1);
        QVERIFY2(recordingDialogs().messages[0].startsWith(QStringLiteral("-2147217873\r\n")),
                 qPrintable(recordingDialogs().messages[0]));
        QCOMPARE(w.grid().text(1, 2), QStringLiteral("9"));
        QCOMPARE(count(), QStringLiteral("2"));
    }

    void failuresShowNumberAndServerText_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<long>("number");
        QTest::addColumn<QString>("words");
        QTest::newRow("wrong password") << "password" << "wrong" << "select 1" << -2147217843L
                                        << "password authentication failed";
        // Expects the same words as a wrong password, since PostgreSQL does not tell a client
        // logging in by password that the user is missing.
        QTest::newRow("unknown user") << "user" << "nobody" << "select 1" << -2147217843L
                                      << "password authentication failed";
        QTest::newRow("unknown database") << "database" << "no_such_db" << "select 1" << -2147467259L
                                          << "database \"no_such_db\" does not exist";
        // An empty field name leaves the profile as it is, so the connection succeeds and the
        // statement is what fails.
        QTest::newRow("no such table") << "" << "" << "select * from no_such_table" << -2147217865L
                                       << "relation \"no_such_table\" does not exist";
        QTest::newRow("syntax") << "" << "" << "selec 1" << -2147217900L << "syntax error at or near \"selec\"";
        // The duplicate lies within the one statement, so it fails even though pg_unique starts
        // out empty.
        QTest::newRow("constraint") << "" << "" << "insert into pg_unique values (1), (1)"
                                    << -2147217873L << "duplicate key value violates unique constraint";
    }

    void failuresShowNumberAndServerText()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, sql);
        QFETCH(long, number);
        QFETCH(QString, words);
        VANTREL_REQUIRE_POSTGRES(server);
        ProfileFields fields = postgresProfile(server);
        // The table is made while the fields are still right; after the change below, this
        // connection could fail as well.
        runScript(*openConnection(fields),
                  QStringLiteral("DROP TABLE IF EXISTS pg_unique; CREATE TABLE pg_unique (x int PRIMARY KEY)"));
        if (field == QLatin1String("password"))
            fields.password = value;
        else if (field == QLatin1String("user"))
            fields.userName = value;
        else if (field == QLatin1String("database"))
            fields.databaseName = value;
        Form1 w;
        fill(w, fields);
        runText(w, sql);
        QCOMPARE(recordingDialogs().messages.size(), 1);
        const QString message = recordingDialogs().messages[0];
        QVERIFY2(message.startsWith(QString::number(number) + QStringLiteral("\r\n")), qPrintable(message));
        QVERIFY2(message.contains(words), qPrintable(message));
        QVERIFY(idle(w));
    }

    void longStatementEnds_data()
    {
        QTest::addColumn<bool>("clickCancel");
        QTest::addColumn<QString>("message");
        QTest::newRow("cancel") << true << QString();
        // The run's time-out is the profile's, 30 seconds as for MySql.
        QTest::newRow("time-out") << false << QStringLiteral("-2147217871\r\nQuery timeout expired");
    }

    // Cancel goes to the server while it still runs the statement, and the
    // window's thread never waits for the cancel request's own connection.
    void longStatementEnds()
    {
        QFETCH(bool, clickCancel);
        QFETCH(QString, message);
        VANTREL_REQUIRE_POSTGRES(server);
        const ProfileFields fields = postgresProfile(server);
        Form1 w;
        fill(w, fields);
        auto watcher = openConnection(fields);
        // The driver runs the statement inside a cursor of its own.
        const QString running = QStringLiteral("select count(*) from pg_stat_activity where query like "
                                               "'%pg_sleep(60)%' and pid <> pg_backend_pid()");
        // The pattern is part of this query's own text, so without the test on pg_backend_pid() it
        // would count itself and never reach 0.
        auto onServer = [&] { return awaitTask(watcher->Execute(running))->Fields().Item(0).Value(); };
        // Set once the statement has been found on the server. It stops further queries from the
        // timer, limits Cancel to one click, and proves afterwards that the statement really ran
        // there.
        bool seen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &w, [&] {
            if (!seen && w.Command9->isEnabled() && onServer() == QLatin1String("1")) {
                seen = true;
                if (clickCancel)
                    w.Command9->click();
            }
        });
        poll.start(20);
        runText(w, QStringLiteral("select pg_sleep(60)"));
        QVERIFY(seen);
        // A cancelled run shows no message, and joining an empty list gives an empty text, so one
        // comparison serves both rows.
        QCOMPARE(recordingDialogs().messages.join(QLatin1Char('|')), message);
        QVERIFY(idle(w));
        // The window being idle does not prove that the server gave up the statement, so this
        // waits until it is gone there too.
        QTRY_COMPARE(onServer(), QStringLiteral("0"));
        runText(w, QStringLiteral("select 5"));
        QCOMPARE(gridRow(w, 1), QStringList{"5"});
    }

    // The driver's cancel request opens a connection of its own, which a
    // server that stopped answering never serves: the window still goes
    // idle while the server stays stopped.
    void cancelWhileTheServerStopped()
    {
        VANTREL_REQUIRE_POSTGRES(server);
        VANTREL_START_RELAY(relay, server);
        ServerLogin relayed = server;
        relayed.host = QStringLiteral("127.0.0.1");
        // Only the window goes through the relay. The watcher connects directly, so stopping the
        // relay cuts off the window and leaves the server itself running.
        relayed.port = relay.port();
        Form1 w;
        fill(w, postgresProfile(relayed));
        auto watcher = openConnection(postgresProfile(server));
        auto onServer = [&] {
            return awaitTask(watcher->Execute(QStringLiteral("select count(*) from pg_stat_activity where query like "
                                                             "'%pg_sleep(4)%' and pid <> pg_backend_pid()")))
                ->Fields()
                .Item(0)
                .Value();
        };
        w.Text1->setPlainText(QStringLiteral("select pg_sleep(4)"));
        w.Command1->click();
        // The relay may be stopped only once the statement has reached the server; otherwise
        // Cancel would be tried on a run that is still connecting.
        QTRY_COMPARE(onServer(), QStringLiteral("1"));
        // Kept for a check after the block: a failing QVERIFY returns at once, and leaving with
        // the watchdog thread not yet joined would end the whole program.
        bool idleWhileStopped = false;
        {
            StoppedProcess stopped(relay.processId());
            // A window thread stuck in the cancel would never let the relay
            // go: a watchdog does, so the test ends and fails.
            std::mutex mutex;
            std::condition_variable done;
            bool finished = false;
            // Atomic because the test thread reads it without taking the mutex.
            std::atomic<bool> watchdogFired = false;
            std::thread watchdog([&] {
                std::unique_lock lock(mutex);
                // The 20 seconds outlast the 15 given to settle below, so a wait that merely runs
                // out returns first. The condition also covers a notification sent before this
                // wait begins.
                if (!done.wait_for(lock, std::chrono::seconds(20), [&] { return finished; })) {
                    watchdogFired = true;
                    ::kill(pid_t(relay.processId()), SIGCONT);
                }
            });
            w.Command9->click();
            const bool settled = settle(15000);
            idleWhileStopped = settled && idle(w) && !watchdogFired;
            {
                // Changing the flag under the mutex keeps the notification from falling between
                // the watchdog's check and its sleep.
                std::lock_guard lock(mutex);
                finished = true;
            }
            done.notify_all();
            watchdog.join();
        }
        QVERIFY(idleWhileStopped);
        // The four-second sleep ends by itself, so whatever the stopped relay held up has time to
        // finish before the window is destroyed.
        QVERIFY(settle(30000));
    }
};

VANTREL_TEST_MAIN(PostgresProfileTest)
#include "tst_postgresprofile.moc"
