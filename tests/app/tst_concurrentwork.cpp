// Two pieces of work at once, as a user starts them: the lock watch of the
// tools window while a long statement runs in the main window (and the
// other way round), and the main window's commands while a direct-edit
// change is being written. Each piece ends in its own time; a command that
// would disturb a running one is refused and says why.

#include "AwaitTask.h"
#include "DbConnection.h"
#include "DbRecordset.h"
#include "DirectEditModel.h"
#include "Form12.h"
#include "Form1.h"
#include "Form2.h"
#include "LockWatchPanel.h"
#include "MailSender.h"
#include "RecordingDialogs.h"
#include "ResultGrid.h"
#include "ScriptedSmtpServer.h"
#include "Settle.h"
#include "TdsTestServer.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "WindowTesting.h"
#include "WorkRegistry.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

using namespace vantrel;
using namespace vantrel::test;

namespace {

const QString kSender = QStringLiteral("watch@example.com");
const QString kRecipient = QStringLiteral("dba@example.com");

QString firstValue(const ProfileFields &fields, const QString &sql)
{
    auto connection = openConnection(fields);
    return awaitTask(connection->Execute(sql))->Fields().Item(0).Value();
}

} // namespace

class ConcurrentWorkTest : public QObject {
    Q_OBJECT
private slots:
    void init() { recordingDialogs().clear(); }

    void lockWatchAndALongRunEachEndInTheirOwnTime_data()
    {
        QTest::addColumn<bool>("watchFirst");
        QTest::addColumn<bool>("noLocksMode");
        QTest::addColumn<QString>("notice");
        QTest::newRow("watch checks, then a run starts; Check for No Locks") << true << true << QString();
        QTest::newRow("watch checks, then a run starts; Check for Locks") << true << false << "Sql Locks";
        QTest::newRow("a run, then the watch checks; Check for No Locks") << false << true << QString();
        QTest::newRow("a run, then the watch checks; Check for Locks") << false << false << "Sql Locks";
    }
    void lockWatchAndALongRunEachEndInTheirOwnTime()
    {
        QFETCH(bool, watchFirst);
        QFETCH(bool, noLocksMode);
        QFETCH(QString, notice);
        // The watched server lists one waiting lock, slowly.
        TdsTestServer watched(QString(), TdsTestServer::named(QStringLiteral("watched")));
        QVERIFY2(watched.isRunning(), qPrintable(watched.failure()));
        runScript(*openConnection(watched.profile(QStringLiteral("SQL"))),
                  QStringLiteral("DELETE FROM __locks;"
                                 "INSERT INTO __locks VALUES (51, 5, 1977058079, 1, N'KEY', N'(0a)', N'X', N'WAIT');"
                                 "INSERT INTO __delays VALUES ('sp_lock', 1500)"));
        VANTREL_START_TDS_SERVER(busy, QStringLiteral(""));
        ScriptedSmtpServer smtp(ScriptedSmtpServer::acceptingScript());
        Form12 &mail = form12();
        mail.Text1->setText(smtp.address());
        mail.Text2->setText(kSender);
        mail.Text5->setText(kRecipient);
        mail.Text3->clear();
        mail.Text4->clear();

        Form1 w;
        fill(w, busy.profile(QStringLiteral("SQL")));
        w.Text1->setPlainText(QStringLiteral("select sleep_ms(5000) as slept"));
        QPointer<Form2> tools = new Form2;
        tools->show();
        tools->Text8->setText(QStringLiteral("127.0.0.1,%1").arg(watched.port()));
        tools->Text9->setText(watched.database());
        tools->Text31->setText(QLatin1String(TdsTestServer::User));
        tools->Text32->setText(QLatin1String(TdsTestServer::Password));
        (noLocksMode ? tools->Option4 : tools->Option3)->setChecked(true);
        auto *panel = tools->findChild<tools::LockWatchPanel *>(QStringLiteral("LockWatchPanel"));
        QVERIFY(panel);

        if (watchFirst) {
            tools->Command8->click();
            QCOMPARE(panel->state(), tools::WatchState::Checking);
            w.Command1->click();
        } else {
            w.Command1->click();
            QVERIFY(w.runInProgress());
            tools->Command8->click();
        }
        // The check reads the waiting lock while the run still goes on.
        QTRY_VERIFY_WITH_TIMEOUT(tools->Label6->text().startsWith(QStringLiteral("1 Locks at ")), 4000);
        QVERIFY2(w.runInProgress(), "the check ended only with the run");
        QVERIFY(settle());
        QCOMPARE(w.StatusPanel1->text(), QStringLiteral("Rows: 1"));
        QCOMPARE(w.grid().text(1, 2), QStringLiteral("5000")); // the milliseconds slept
        QCOMPARE(recordingDialogs().messages, QStringList());
        if (notice.isEmpty()) {
            // No false "Sql No Locks": the watch goes on waiting for its minute.
            QCOMPARE(panel->state(), tools::WatchState::Waiting);
            QCOMPARE(mail.Text3->text(), QString());
            QCOMPARE(smtp.connectionCount(), 0);
        } else {
            QCOMPARE(mail.Text3->text(), notice);
            QTRY_VERIFY_WITH_TIMEOUT(smtp.scriptDone(), 15000);
        }
        delete tools.data();
        QTRY_VERIFY_WITH_TIMEOUT(form12().sender().isIdle(), 15000);
    }

    // Run, Repeat and closing the window while a direct-edit change is
    // written (the server takes its time over the UPDATE): the commands are
    // refused, the close waits for the write, nothing is freed under it,
    // and the change is stored.
    void commandsDuringADirectEditWrite()
    {
        VANTREL_START_TDS_SERVER(tds, QStringLiteral(
            "create table people (id int primary key, name nvarchar(40), city nvarchar(40));"
            "insert into people values (1, 'Ann', 'Oslo'); insert into people values (2, 'Bob', 'Lund');"));
        const ProfileFields fields = tds.profile(QStringLiteral("SQL Express"));
        runScript(*openConnection(fields), QStringLiteral("INSERT INTO __delays VALUES ('update', 1500)"));

        QPointer<Form1> w = new Form1;
        w->setAttribute(Qt::WA_DeleteOnClose);
        fill(*w, fields);
        w->show();
        w->DirectEdit->trigger();
        runText(*w, QStringLiteral("select id, name, city from people order by id"));
        w->Option5->click(); // Read/Write
        DirectEditModel *model = w->directEditModel();
        QVERIFY(model);
        QVERIFY(model->setData(model->index(0, 2), QStringLiteral("Bergen")));
        QVERIFY(!WorkRegistry::instance().idle(w));

        w->Text1->setPlainText(QStringLiteral("select 1"));
        w->Command1->click();
        w->Frame14->findChild<QPushButton *>(QStringLiteral("Command28"))->click(); // Repeat
        QCOMPARE(recordingDialogs().messages,
                 QStringList({QStringLiteral("Run cannot start while The change to the grid is still going on."),
                              QStringLiteral("Repeat cannot start while The change to the grid is still going on.")}));
        QVERIFY(!w->runInProgress());

        // Closing waits for the write; the window goes once it has ended.
        w->close();
        QVERIFY(!w.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 10000);
        QVERIFY(settle());
        QCOMPARE(recordingDialogs().messages.size(), 2);
        QCOMPARE(firstValue(fields, QStringLiteral("select city from people where id = 1")), QStringLiteral("Bergen"));
    }
};

VANTREL_TEST_MAIN(ConcurrentWorkTest)
#include "tst_concurrentwork.moc"
