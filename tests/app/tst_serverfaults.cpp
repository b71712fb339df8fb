// After a run of server faults (servers stopped and killed mid-statement and
// mid-fetch, Cancel while a server is stopped, a login that hangs), once
// every server has answered again or gone, the program is back to the
// threads it had at idle: nothing it started for that work lives on.

#include "DbRelease.h"
#include "Form1.h"
#include "RecordingDialogs.h"
#include "Relay.h"
#include "ResultGrid.h"
#include "StoppedProcess.h"
#include "TdsTestServer.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "ThreadCount.h"
#include "WindowTesting.h"
#include "WorkRegistry.h"

#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>

#include <csignal>
#include <memory>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Clicks Run and waits until the work is under way as under() tells.
void startRun(Form1 &w, const QString &sql, const std::function<bool()> &under)
{
    w.Text1->setPlainText(sql);
    w.Command1->click();
    QTRY_VERIFY_WITH_TIMEOUT(under(), 20000);
    QVERIFY(w.runInProgress());
}

void cancelAndSettle(Form1 &w)
{
    w.Command9->click();
    QVERIFY(settle(30000));
    QVERIFY(idle(w));
}

} // namespace

class ServerFaultsTest : public QObject {
    Q_OBJECT
private slots:
    void init() { recordingDialogs().clear(); }

    void noThreadOutlivesItsWork()
    {
        VANTREL_REQUIRE_MARIADB(server);
        VANTREL_START_TDS_SERVER(tds, QStringLiteral(""));
        Form1 w;
        w.show();
        // Every driver is loaded and has served one run before the count.
        const QString file = makeSqliteFile(QStringLiteral("faults.db"), QStringLiteral("CREATE TABLE t (a INT);"));
        const auto warmUp = [&](const ProfileFields &fields) {
            fill(w, fields);
            runText(w, QStringLiteral("select 1"));
            QCOMPARE(recordingDialogs().messages, QStringList());
        };
        {
            VANTREL_START_RELAY(relay, server);
            warmUp(tds.profile(QStringLiteral("SQL")));
            warmUp(mySqlProfileThrough(server, relay));
            warmUp(sqliteProfile(file));
        }
        QVERIFY(waitForReleases(10000));
        const int idleThreads = ownThreadCount();

        // A SQL Server statement: the server stops, Cancel, the server answers again.
        fill(w, tds.profile(QStringLiteral("SQL")));
        {
            std::unique_ptr<StoppedProcess> stopped;
            w.Text1->setPlainText(QStringLiteral("select sleep_ms(3000)"));
            w.Command1->click();
            QTRY_VERIFY(w.runInProgress());
            stopped = std::make_unique<StoppedProcess>(tds.processId());
            cancelAndSettle(w);
        }
        // SQL Server rows arrive, the server stops, Cancel; a second run to
        // the stopped server goes with its window, which the user closes.
        {
            const QString rows = QStringLiteral("with s(i) as (select 1 union all select i + 1 from s where i < 100000) "
                                                "select i, sleep_ms(2) as pause from s");
            startRun(w, rows, [&] { return w.grid().rows() > 5; });
            StoppedProcess stopped(tds.processId());
            cancelAndSettle(w);
            QPointer<Form1> second(new Form1);
            second->setAttribute(Qt::WA_DeleteOnClose);
            second->show();
            fill(*second, tds.profile(QStringLiteral("SQL")));
            second->Text1->setPlainText(QStringLiteral("select 4"));
            second->Command1->click();
            QTRY_VERIFY(second->runInProgress());
            second->close();
            QTRY_VERIFY_WITH_TIMEOUT(second.isNull(), 10000);
        }
        // A SQL Server that is killed under its statement.
        {
            VANTREL_START_TDS_SERVER(doomed, QStringLiteral(""));
            fill(w, doomed.profile(QStringLiteral("SQL")));
            w.Text1->setPlainText(QStringLiteral("select sleep_ms(20000)"));
            w.Command1->click();
            QTRY_VERIFY(w.runInProgress());
            ::kill(pid_t(doomed.processId()), SIGKILL);
            QVERIFY(settle(30000));
            QCOMPARE(recordingDialogs().messages.size(), 1);
            recordingDialogs().clear();
        }
        // MariaDB: the server stops while rows arrive, Cancel, then a second
        // run against the stopped server is cancelled too.
        {
            VANTREL_START_RELAY(relay, server);
            fill(w, mySqlProfileThrough(server, relay));
            startRun(w, QStringLiteral("select seq, concat('row ', seq) from seq_1_to_2000000"),
                     [&] { return relay.megabytesRelayed() >= 2; });
            StoppedProcess stopped(relay.processId());
            cancelAndSettle(w);
            w.Text1->setPlainText(QStringLiteral("select 2"));
            w.Command1->click();
            QTRY_VERIFY(w.runInProgress());
            cancelAndSettle(w);
        }
        // MariaDB: the server stops under a statement whose cancel needs a
        // connection of its own; the server answers again later.
        {
            VANTREL_START_RELAY(relay, server);
            fill(w, mySqlProfileThrough(server, relay));
            w.Text1->setPlainText(QStringLiteral("select sleep(3)"));
            w.Command1->click();
            QTRY_VERIFY(w.runInProgress());
            StoppedProcess stopped(relay.processId());
            cancelAndSettle(w);
        }
        // MariaDB: the server goes away under a statement.
        {
            VANTREL_START_RELAY(relay, server);
            fill(w, mySqlProfileThrough(server, relay));
            w.Text1->setPlainText(QStringLiteral("select sleep(20)"));
            w.Command1->click();
            QTRY_VERIFY(w.runInProgress());
            ::kill(pid_t(relay.processId()), SIGKILL);
            QVERIFY(settle(30000));
            recordingDialogs().clear();
        }
        // MariaDB: a login that the stopped server never answers, cancelled.
        {
            VANTREL_START_RELAY(relay, server);
            fill(w, mySqlProfileThrough(server, relay));
            StoppedProcess stopped(relay.processId());
            w.Text1->setPlainText(QStringLiteral("select 3"));
            w.Command1->click();
            QTRY_COMPARE(relay.waitingConnections(), 1);
            cancelAndSettle(w);
        }
        // SQL Server: a server that takes the connection and never says a
        // word; Cancel, then the server goes.
        {
            auto silent = std::make_unique<QTcpServer>();
            QVERIFY(silent->listen(QHostAddress::LocalHost));
            ProfileFields fields = tds.profile(QStringLiteral("SQL"));
            fields.location = QStringLiteral("127.0.0.1,%1").arg(silent->serverPort());
            fill(w, fields);
            w.Text1->setPlainText(QStringLiteral("select 5"));
            w.Command1->click();
            QTRY_VERIFY(silent->hasPendingConnections());
            cancelAndSettle(w);
            silent.reset(); // the connection it took goes with it
        }
        QCOMPARE(recordingDialogs().messages, QStringList());

        // Every server has answered or gone: what was started for the work ends.
        QTRY_VERIFY2_WITH_TIMEOUT(ownThreadCount() == idleThreads,
                                  qPrintable(QStringLiteral("%1 threads, %2 at idle: %3")
                                                 .arg(ownThreadCount())
                                                 .arg(idleThreads)
                                                 .arg(threadNames().join(QLatin1Char(',')))),
                                  60000);
        // And the window still runs.
        fill(w, sqliteProfile(file));
        runText(w, QStringLiteral("select 42"));
        QCOMPARE(w.grid().text(1, 2), QStringLiteral("42"));
    }
};

VANTREL_TEST_MAIN(ServerFaultsTest)
#include "tst_serverfaults.moc"
