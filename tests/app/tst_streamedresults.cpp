// A MySql result reaches the grid as the server sends it: the first rows
// show while the rest is still on its way, and a result far larger than
// what fits on the way at once ends whole. Rows still on their way do not
// keep another statement off their connection.

#include "DbConnection.h"
#include "DbRecordset.h"
#include "DbSteps.h"
#include "Form1.h"
#include "RecordingDialogs.h"
#include "Relay.h"
#include "ResultGrid.h"
#include "StoppedProcess.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "WindowTesting.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <optional>

using namespace vantrel;
using namespace vantrel::test;

namespace {

bool firstRowShown(Form1 &w)
{
    const ResultGrid &grid = w.grid();
    return grid.rows() > 1 && grid.cols() > 2 && grid.text(1, 2) == QStringLiteral("1");
}

} // namespace

class StreamedResultsTest : public QObject {
    Q_OBJECT
private slots:
    void init() { recordingDialogs().clear(); }

    void firstRowsShowWhileTheServerStillSends()
    {
        VANTREL_REQUIRE_MARIADB(server);
        VANTREL_START_RELAY(relay, server);
        Form1 w;
        fill(w, mySqlProfileThrough(server, relay));
        w.show();
        // About 90 MB of rows. The relay stops once it has passed the first
        // megabyte, long before the server could have sent them all.
        constexpr int kRows = 2000000;
        w.Text1->setPlainText(
            QStringLiteral("select seq, concat('row ', seq, ' of a long result') from seq_1_to_%1").arg(kRows));
        std::optional<StoppedProcess> stopped;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, &w, [&] {
            if (!stopped && relay.megabytesRelayed() >= 1)
                stopped.emplace(relay.processId());
        });
        watcher.start(1);
        QTest::mouseClick(w.Command1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(stopped.has_value(), 20000);
        watcher.stop();
        const int relayedAtStop = relay.megabytesRelayed();
        QVERIFY2(relayedAtStop < 20, qPrintable(QString::number(relayedAtStop)));
        // Nothing more comes through, and the grid shows the rows that came.
        QTRY_VERIFY_WITH_TIMEOUT(firstRowShown(w), 10000);
        QVERIFY(w.runInProgress());
        QCOMPARE(relay.megabytesRelayed(), relayedAtStop);
        stopped.reset();

        // The relay goes on: the rest arrives and the run ends with every row.
        QVERIFY(settle());
        QCOMPARE(recordingDialogs().messages, QStringList());
        QCOMPARE(w.StatusPanel1->text(), QStringLiteral("Rows: %1").arg(kRows));
        QCOMPARE(w.grid().rows(), kRows + 1);
        QCOMPARE(w.grid().text(kRows, 2), QString::number(kRows));
        QCOMPARE(w.grid().text(kRows, 3), QStringLiteral("row %1 of a long result").arg(kRows));
    }

    // One connection, two row sets: the second statement runs while the
    // first one's rows (more than one read-ahead) and later results are
    // still to come, and the first goes on where it was.
    void anotherStatementWhileRowsStillCome()
    {
        VANTREL_REQUIRE_MARIADB(server);
        auto connection = openConnection(mySqlProfile(server));
        auto streaming = awaitTask(connection->Execute(
            QStringLiteral("select seq from seq_1_to_20000; select 'second'; select * from missing_table")));
        for (int i = 0; i < 10; ++i)
            moveNext(*streaming);
        QCOMPARE(streaming->text(0), QStringLiteral("11"));

        auto meanwhile = awaitTask(connection->Execute(QStringLiteral("select count(*) from seq_1_to_5")));
        QCOMPARE(meanwhile->text(0), QStringLiteral("5"));
        DbRecordset edited;
        edited.CursorLocation = DbRecordset::UseClient;
        awaitTask(edited.Open(QStringLiteral("select 'client side' as c"), *connection));
        QCOMPARE(edited.textAt(0, 0), QStringLiteral("client side"));

        int next = 11;
        for (; !streaming->Eof(); moveNext(*streaming)) {
            if (streaming->text(0) != QString::number(next))
                QFAIL(qPrintable(QStringLiteral("row %1 reads %2").arg(next).arg(streaming->text(0))));
            ++next;
        }
        QCOMPARE(next, 20001);
        auto second = awaitTask(streaming->NextRecordset());
        QCOMPARE(second->text(0), QStringLiteral("second"));
        QCOMPARE(errorNumberOf([&] { awaitTask(second->NextRecordset()); }), DbError::NoSuchTable);
        QCOMPARE(awaitTask(connection->Execute(QStringLiteral("select 3")))->text(0), QStringLiteral("3"));
    }
};

VANTREL_TEST_MAIN(StreamedResultsTest)
#include "tst_streamedresults.moc"
