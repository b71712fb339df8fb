// What must hold around a run whatever the server does: Cancel against a
// server that stopped answering, closing the window during a run, a second
// run asked for inside a running one, the seconds of a cancelled run.

#include "Form1.h"
#include "RecordingDialogs.h"
#include "ResultGrid.h"
#include "TdsTestServer.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "WindowTesting.h"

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
#include <QTimer>

#include <csignal>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Keeps a process stopped for the test and lets it go again at the end.
class Stopped {
public:
    explicit Stopped(qint64 pid) : pid_(pid) { ::kill(pid_t(pid_), SIGSTOP); }
    ~Stopped() { ::kill(pid_t(pid_), SIGCONT); }

private:
    qint64 pid_;
};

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
        std::unique_ptr<Stopped> stopped;
        QElapsedTimer clock;
        // The server stops while the statement runs; then Cancel is clicked.
        QTimer::singleShot(300, &w, [&] {
            stopped = std::make_unique<Stopped>(tds.processId());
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
        // While the rows arrive, Repeat and Run are asked for again.
        QTimer::singleShot(50, &w, [&] {
            insideRows = w.grid().rows();
            w.Text1->setPlainText(QStringLiteral("select 'inner'"));
            repeat->click();
            w.runQuery();
        });
        w.Text1->setPlainText(QStringLiteral("select n from big"));
        w.Command1->click();
        QVERIFY(settle());
        QVERIFY2(insideRows >= 0, "the timer did not fire during the run");
        // Both are refused, and say why.
        QCOMPARE(recordingDialogs().messages,
                 QStringList({QStringLiteral("Repeat cannot start while Run is still going on."),
                              QStringLiteral("Run cannot start while Run is still going on.")}));
        QCOMPARE(w.grid().rows(), 300001);
        QCOMPARE(w.grid().text(1, 2), QStringLiteral("1"));
        QCOMPARE(w.StatusPanel1->text(), QStringLiteral("Rows: 300000"));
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
