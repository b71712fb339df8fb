// What must hold around a run whatever the server does: Cancel against a
// server that stopped answering, closing the window during a run, a second
// run asked for inside a running one, the seconds of a cancelled run.

#include "AwaitTask.h"
#include "Form1.h"
#include "RecordingDialogs.h"
#include "Relay.h"
#include "ResultGrid.h"
#include "StoppedProcess.h"
#include "DbConnection.h"
#include "DbRecordset.h"
#include "TdsTestServer.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "WindowTesting.h"
#include "WorkRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QPointer>
#include <QTimer>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// The sessions the MariaDB server has open on one database, as the server
// itself lists them (asked on a connection of its own, not through a relay).
int sessionsOn(const ServerLogin &server, const QString &database)
{
    auto connection = openConnection(mySqlProfile(server));
    auto rows = awaitTask(connection->Execute(
        QStringLiteral("select count(*) from information_schema.processlist where db = '%1'").arg(database)));
    return rows->Fields().Item(0).Value().toInt();
}

const char *kBig = "CREATE TABLE big (n INTEGER);"
                   "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 300000) "
                   "INSERT INTO big SELECT i FROM s;";

} // namespace

class RunGuardsTest : public QObject {
    Q_OBJECT
private slots:
    void init() { recordingDialogs().clear(); }

    void cancelAgainstAServerThatStoppedAnswering()
    {
        VANTREL_START_TDS_SERVER(tds, QStringLiteral(""));
        Form1 w;
        fill(w, tds.profile(QStringLiteral("SQL")));
        w.Text1->setPlainText(QStringLiteral("select sleep_ms(20000)"));
        std::unique_ptr<StoppedProcess> stopped;
        QElapsedTimer clock;
        // The server stops while the statement runs; then Cancel is clicked.
        QTimer::singleShot(300, &w, [&] {
            stopped = std::make_unique<StoppedProcess>(tds.processId());
            QTimer::singleShot(200, &w, [&] {
                clock.start();
                w.Command9->click();
            });
        });
        w.Command1->click();
        QVERIFY(settle());
        const qint64 cancelToIdle = clock.elapsed();
        QVERIFY(idle(w));
        QCOMPARE(recordingDialogs().messages, QStringList());
        QCOMPARE(w.StatusPanel1->text(), QStringLiteral("Rows: 0"));
        // Given up on within a few seconds, not when the server comes back.
        QVERIFY2(cancelToIdle < 10000, qPrintable(QString::number(cancelToIdle)));
        stopped.reset();
        // A new run opens a connection of its own.
        w.Text1->setPlainText(QStringLiteral("select 7"));
        w.Command1->click();
        QVERIFY(settle());
        QCOMPARE(recordingDialogs().messages, QStringList());
        QCOMPARE(w.grid().text(1, 2), QStringLiteral("7"));
    }

    void cancelWhileTheServerNeverAnswersTheLogin()
    {
        // A server that takes the connection and never says a word.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> held;
        connect(&silent, &QTcpServer::newConnection, &silent, [&] {
            while (QTcpSocket *socket = silent.nextPendingConnection())
                held << socket;
        });
        VANTREL_START_TDS_SERVER(tds, QStringLiteral(""));
        ProfileFields fields = tds.profile(QStringLiteral("SQL"));
        fields.location = QStringLiteral("127.0.0.1,%1").arg(silent.serverPort());
        Form1 w;
        fill(w, fields);
        w.Text1->setPlainText(QStringLiteral("select 1"));
        QElapsedTimer clock;
        QTimer::singleShot(500, w.Command9, [&] {
            clock.start();
            w.Command9->click();
        });
        w.Command1->click();
        QVERIFY(settle());
        QVERIFY(idle(w));
        QCOMPARE(recordingDialogs().messages, QStringList());
        QVERIFY2(clock.isValid() && clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }

    void closingDuringARunEndsIt()
    {
        VANTREL_START_TDS_SERVER(tds, QStringLiteral(""));
        Form1 w;
        fill(w, tds.profile(QStringLiteral("SQL")));
        w.show();
        w.Text1->setPlainText(QStringLiteral("select sleep_ms(20000)"));
        bool closedDuringRun = false;
        QTimer::singleShot(300, &w, [&] {
            closedDuringRun = w.runInProgress();
            w.close();
        });
        QElapsedTimer clock;
        clock.start();
        w.Command1->click();
        QVERIFY(settle());
        QVERIFY(closedDuringRun);
        QVERIFY(!w.runInProgress());
        QVERIFY(!w.isVisible());
        // Cancelled, so quiet: no "Query timeout expired" for a window that is gone.
        QCOMPARE(recordingDialogs().messages, QStringList());
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    }

    void noRunStartsInsideARun()
    {
        const QString file = makeSqliteFile(QStringLiteral("guard.db"), QString::fromUtf8(kBig));
        Form1 w;
        fill(w, sqliteProfile(file));
        w.Frame14->show();
        w.Text22->setText(QStringLiteral("1"));
        auto *repeat = w.Frame14->findChild<QPushButton *>(QStringLiteral("Command28"));
        QVERIFY(repeat);
        int insideRows = -1;
        // Once rows have arrived (an empty grid has two rows already), while
        // the run goes on, Repeat and Run are asked for again. The timer
        // fires at the run's yields.
        QTimer whileRowsArrive;
        whileRowsArrive.setInterval(0);
        connect(&whileRowsArrive, &QTimer::timeout, &w, [&] {
            if (w.grid().rows() <= 2)
                return;
            whileRowsArrive.stop();
            insideRows = w.grid().rows();
            w.Text1->setPlainText(QStringLiteral("select 'inner'"));
            repeat->click();
            w.runQuery();
        });
        w.Text1->setPlainText(QStringLiteral("select n from big"));
        whileRowsArrive.start();
        w.Command1->click();
        QVERIFY(settle());
        QVERIFY2(insideRows > 2, "no rows arrived while the run went on");
        // Both are refused, and say why.
        QCOMPARE(recordingDialogs().messages,
                 QStringList({QStringLiteral("Repeat cannot start while Run is still going on."),
                              QStringLiteral("Run cannot start while Run is still going on.")}));
        QCOMPARE(w.grid().rows(), 300001);
        QCOMPARE(w.grid().text(1, 2), QStringLiteral("1"));
        QCOMPARE(w.StatusPanel1->text(), QStringLiteral("Rows: 300000"));
    }

    // Cancel while rows arrive from a server that stopped answering: the
    // fetch is given up on like an execute, the run ends at once, and the
    // window then closes in its own time.
    void cancelWhileRowsArriveFromAStoppedServer_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sql server") << "tds";
        QTest::newRow("mariadb") << "mariadb";
        QTest::newRow("postgresql") << "postgresql";
    }
    void cancelWhileRowsArriveFromAStoppedServer()
    {
        QFETCH(QString, kind);
        std::unique_ptr<TdsTestServer> tds;
        std::unique_ptr<Relay> relay;
        ProfileFields fields;
        QString text;
        std::function<bool()> rowsArrive;
        qint64 stopPid = 0;
        auto w = std::make_unique<Form1>();
        if (kind == QLatin1String("tds")) {
            tds = std::make_unique<TdsTestServer>(QString());
            QVERIFY(tds->isRunning());
            fields = tds->profile(QStringLiteral("SQL"));
            // Rows come a few at a time for minutes.
            text = QStringLiteral("with s(i) as (select 1 union all select i + 1 from s where i < 100000) "
                                  "select i, sleep_ms(2) as pause from s");
            rowsArrive = [&] { return w->grid().rows() > 5; };
            stopPid = tds->processId();
        } else if (kind == QLatin1String("postgresql")) {
            VANTREL_REQUIRE_POSTGRES(server);
            relay = std::make_unique<Relay>(server.host, server.port);
            QVERIFY2(relay->isRunning(), qPrintable(relay->failure()));
            ServerLogin relayed = server;
            relayed.host = QStringLiteral("127.0.0.1");
            relayed.port = relay->port();
            fields = postgresProfile(relayed);
            // The driver reads the rows a batch at a time through its cursor.
            text = QStringLiteral("select i, 'row ' || i from generate_series(1, 5000000) i");
            rowsArrive = [&] { return relay->megabytesRelayed() >= 2 && w->grid().rows() > 5; };
            stopPid = relay->processId();
        } else {
            VANTREL_REQUIRE_MARIADB(server);
            relay = std::make_unique<Relay>(server.host, server.port);
            QVERIFY2(relay->isRunning(), qPrintable(relay->failure()));
            fields = mySqlProfileThrough(server, *relay);
            // The driver reads the whole result while the statement runs:
            // the rows are under way once megabytes have passed the relay.
            text = QStringLiteral("select seq, concat('row ', seq) from seq_1_to_5000000");
            rowsArrive = [&] { return relay->megabytesRelayed() >= 2; };
            stopPid = relay->processId();
        }
        fill(*w, fields);
        w->show();
        w->Text1->setPlainText(text);
        w->Command1->click();
        QTRY_VERIFY_WITH_TIMEOUT(rowsArrive(), 20000);
        QVERIFY(w->runInProgress());
        StoppedProcess stopped(stopPid);
        QElapsedTimer clock;
        clock.start();
        w->Command9->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(*w) && WorkRegistry::instance().idle(), 10000);
        const qint64 cancelToIdle = clock.elapsed();
        QVERIFY2(cancelToIdle < 2000, qPrintable(QString::number(cancelToIdle)));
        QCOMPARE(recordingDialogs().messages, QStringList());

        // A second run goes to the stopped server and is closed under it.
        w->Command1->click();
        QTRY_VERIFY(w->runInProgress());
        clock.restart();
        QPointer<Form1> window(w.release());
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 10000);
        const qint64 closeToGone = clock.elapsed();
        QVERIFY2(closeToGone < 5000, qPrintable(QString::number(closeToGone)));
        QVERIFY(WorkRegistry::instance().idle());
    }

    // A cancel that hangs in a stopped MariaDB server's driver holds up no
    // other statement: a run on another database shows its rows at once.
    void aHangingCancelHoldsUpNoOtherRun()
    {
        VANTREL_REQUIRE_MARIADB(server);
        VANTREL_START_RELAY(relay, server);
        const QString file = makeSqliteFile(QStringLiteral("aside.db"), QStringLiteral("CREATE TABLE t (a INT);"
                                                                                          "INSERT INTO t VALUES (42);"));
        Form1 w;
        fill(w, mySqlProfileThrough(server, relay));
        w.Text1->setPlainText(QStringLiteral("select sleep(30) as slept, 'hanging cancel' as marker"));
        w.Command1->click();
        // The statement runs at the server; then the server stops answering.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                auto direct = openConnection(mySqlProfile(server));
                auto rows = awaitTask(direct->Execute(QStringLiteral(
                    "select count(*) from information_schema.processlist where info like 'select sleep(30)%'")));
                return rows->Fields().Item(0).Value().toInt() > 0;
            }(),
            10000);
        StoppedProcess stopped(relay.processId());
        w.Command9->click(); // the driver's cancel opens a connection to the stopped server and hangs
        QTRY_VERIFY_WITH_TIMEOUT(idle(w), 5000);
        QCOMPARE(recordingDialogs().messages, QStringList());

        fill(w, sqliteProfile(file));
        w.Text1->setPlainText(QStringLiteral("select a from t"));
        QElapsedTimer clock;
        clock.start();
        w.Command1->click();
        QTRY_COMPARE_WITH_TIMEOUT(w.StatusPanel1->text(), QStringLiteral("Rows: 1"), 10000);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(w.grid().text(1, 2), QStringLiteral("42"));
        QVERIFY(settle());
    }

    // A login cancelled while the server is slow, which then succeeds, is
    // closed again: no session is left at the server.
    void aCancelledLoginThatSucceedsLeavesNoSession()
    {
        VANTREL_REQUIRE_MARIADB(server);
        VANTREL_START_RELAY(relay, server);
        const QString database = QStringLiteral("vantrel_login_cancel");
        {
            auto setup = openConnection(mySqlProfile(server));
            awaitTask(setup->Execute(QStringLiteral("create database if not exists ") + database));
        }
        QCOMPARE(sessionsOn(server, database), 0);
        Form1 w;
        fill(w, mySqlProfileThrough(server, relay, database));
        w.Text1->setPlainText(QStringLiteral("select 1"));
        {
            StoppedProcess stopped(relay.processId());
            w.Command1->click();
            // The login is under way: its connection waits at the stopped relay.
            QTRY_COMPARE(relay.waitingConnections(), 1);
            QVERIFY(w.runInProgress());
            w.Command9->click();
            QTRY_VERIFY_WITH_TIMEOUT(idle(w), 5000);
        } // the server answers again: the login goes through after all
        QCOMPARE(recordingDialogs().messages, QStringList());
        // The late login ends in a disconnect: the program closes the
        // connection it gave up on, and the server has no session left.
        QTRY_COMPARE_WITH_TIMEOUT(relay.closedConnections(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(sessionsOn(server, database), 0, 5000);
    }

    void secondsCountFromTheStartWhenCancelled()
    {
        VANTREL_START_TDS_SERVER(tds, QStringLiteral(""));
        Form1 w;
        fill(w, tds.profile(QStringLiteral("SQL")));
        w.Text1->setPlainText(QStringLiteral("select sleep_ms(20000)"));
        QTimer::singleShot(2300, w.Command9, [&w] { w.Command9->click(); });
        w.Command1->click();
        QVERIFY(settle());
        QVERIFY(idle(w));
        QCOMPARE(recordingDialogs().messages, QStringList());
        const int seconds = w.StatusPanel2->text().section(QLatin1Char(' '), 1).toInt();
        QVERIFY2(seconds >= 2, qPrintable(w.StatusPanel2->text()));
    }
};

VANTREL_TEST_MAIN(RunGuardsTest)
#include "tst_runguards.moc"
