// The lock watch of the tools window ("Sql Watch") through its controls,
// offscreen, against the TDS test server through the real FreeTDS driver,
// with its notice going to a scripted SMTP server. The server's sp_lock
// lists the rows of its __locks table, which each test fills; the minute
// timer's ticks are fired by the tests.

#include "AwaitTask.h"
#include "DbConnection.h"
#include "DbRecordset.h"
#include "Form12.h"
#include "Form2.h"
#include "LockWatch.h"
#include "LockWatchPanel.h"
#include "MailSender.h"
#include "ScriptedSmtpServer.h"
#include "SettingsStore.h"
#include "Settle.h"
#include "TdsTestServer.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "WorkRegistry.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>
#include <signal.h>
#include <memory>
#include <sqlite3.h>

using namespace vantrel;
using namespace vantrel::test;
using tools::LockWatchPanel;
using tools::WatchState;

namespace {

// A marker for setLocks, which writes a status equal to it as an SQL NULL and not as text.
const QString kNull = QStringLiteral("<null>");
const QString kSender = QStringLiteral("watch@example.com");
const QString kRecipient = QStringLiteral("dba@example.com");
// Milliseconds that the QTRY checks on the mail side wait before they fail.
constexpr int kWait = 15000;

// The text has to match the status line's format exactly. Tests take it before and after a check
// and accept either, since the displayed time may change in between.
QString now()
{
    return QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
}

// Runs check every few milliseconds while the event loop turns (that is,
// while a check yields) until it returns true.
class WhileRunning {
public:
    explicit WhileRunning(std::function<bool()> check) : check_(std::move(check))
    {
        // The timer is a member, so the connection ends with this object and check_ cannot be
        // called after it.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (check_())
                timer_.stop();
        });
        timer_.start(2);
    }

private:
    std::function<bool()> check_;
    QTimer timer_;
};

} // namespace

class LockWatchTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void frameAsOpened();
    void watchConnectionString();
    void inputChecks_data();
    void inputChecks();
    void decision_data();
    void decision();
    void minuteTicksUntilLocksAppear();
    void stopWhileWaiting();
    void stopDuringTheStatement();
    void stopWhileRowsAreRead();
    void stopWhileTheServerIsSilent();
    void runAgainWhileAStoppedCheckEnds();
    void countBeyondSixteenBits();
    void haltingFailures_data();
    void haltingFailures();
    void timeOutWaitsAndChecksAgain();
    void failedInputsAtATickHalt();
    void closingDuringACheck();

private:
    void fill();
    void setLocks(const QStringList &statuses, const QString &extra = {});
    void addWaitingRows(int count);
    void tick();
    QString clickAndTimeEnd(QPushButton *button);
    void verifyState(WatchState state);
    void verifyNoticeArrived(const QString &notice);
    void verifyNoNotice();
    QString stored(const QString &key) { return settings().GetSetting(kAppName, QStringLiteral("SqlWatch"), key); }
    int delayedStatements();
    LockWatchPanel &panel() { return *w_->findChild<LockWatchPanel *>(QStringLiteral("LockWatchPanel")); }

    std::unique_ptr<TdsTestServer> server_;
    // The tests' own connection for changing the server's tables, separate from the one the watch
    // opens.
    std::unique_ptr<DbConnection> fixture_;
    // New for each test, so connectionCount() starts at 0 and one notice gives exactly 1.
    std::unique_ptr<ScriptedSmtpServer> smtp_;
    // Becomes null when the window is deleted, which closingDuringACheck waits for.
    QPointer<Form2> w_;
};

void LockWatchTest::initTestCase()
{
    server_ = std::make_unique<TdsTestServer>(QString(), TdsTestServer::named(QStringLiteral("watched")));
    // On failure this returns before the connection is tried, and Qt Test then runs none of the
    // tests.
    QVERIFY2(server_->isRunning(), qPrintable(server_->failure()));
    fixture_ = openConnection(server_->profile(QStringLiteral("SQL")));
}

void LockWatchTest::init()
{
    recordingDialogs().clear();
    try {
        settings().DeleteSection(kAppName, QStringLiteral("SqlWatch"));
    } catch (const SettingsError &) {
    }
    runScript(*fixture_, QStringLiteral("DELETE FROM __locks;DELETE FROM __delays;DELETE FROM __delayed"));
    smtp_ = std::make_unique<ScriptedSmtpServer>(ScriptedSmtpServer::acceptingScript());
    Form12 &mail = form12();
    mail.Text1->setText(smtp_->address());
    mail.Text2->setText(kSender);
    mail.Text5->setText(kRecipient);
    mail.Text3->clear();
    mail.Text4->clear();
    w_ = new Form2;
    w_->show();
}

void LockWatchTest::cleanup()
{
    // The window goes first, and deleting null is harmless when a test has already closed it. The
    // mail sender must then be idle before its server is taken away by the reset below.
    delete w_.data();
    QTRY_VERIFY_WITH_TIMEOUT(form12().sender().isIdle(), kWait);
    form12().hide();
    smtp_.reset();
}

void LockWatchTest::cleanupTestCase()
{
    // The connection is closed while the server it talks to still runs.
    fixture_.reset();
    server_.reset();
}

// Types inputs with which a check gets through; tests of a failure call this first and then spoil
// one field.
void LockWatchTest::fill()
{
    w_->Text8->setText(QStringLiteral("127.0.0.1,%1").arg(server_->port()));
    w_->Text9->setText(server_->database());
    w_->Text31->setText(QLatin1String(TdsTestServer::User));
    w_->Text32->setText(QLatin1String(TdsTestServer::Password));
}

// The server's lock listing: one row per status, in order (kNull for NULL).
void LockWatchTest::setLocks(const QStringList &statuses, const QString &extra)
{
    // The extra statements run after the listing is emptied and before the new rows go in.
    // runScript splits at ";", so neither they nor a status may contain one inside a statement.
    QString script = QStringLiteral("DELETE FROM __locks;") + extra;
    int spid = 51;
    for (const QString &status : statuses) {
        // For {"GRANT", kNull} the script inserts spid 51 with N'GRANT' and spid 52 with a bare
        // NULL. The status is pasted in unescaped, so it must not contain a quote.
        const QString value = status == kNull ? QStringLiteral("NULL") : QStringLiteral("N'%1'").arg(status);
        script += QStringLiteral(";INSERT INTO __locks VALUES (%1, 5, 1977058079, 1, N'KEY', N'(0a)', N'X', %2)")
                      .arg(spid++)
                      .arg(value);
    }
    runScript(*fixture_, script);
}

// Many waiting rows at once, written into the server's file directly.
void LockWatchTest::addWaitingRows(int count)
{
    auto file = openConnection(sqliteProfile(server_->databaseFile()));
    awaitTask(file->Execute(QStringLiteral("INSERT INTO __locks WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                           "FROM n WHERE i < %1) SELECT 51, 5, i, 1, 'KEY', '', 'X', 'WAIT' FROM n")
                                .arg(count)));
    const auto counted = awaitTask(file->Execute(QStringLiteral("SELECT count(*) FROM __locks WHERE Status = 'WAIT'")));
    QCOMPARE(counted->Fields().Item(0).Value(), QString::number(count));
}

// How many statements the server has received and holds in a delay, read
// from its file (-1 when it cannot be read).
int LockWatchTest::delayedStatements()
{
    sqlite3 *file = nullptr;
    int count = -1;
    if (sqlite3_open_v2(server_->databaseFile().toUtf8().constData(), &file, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt *query = nullptr;
        if (sqlite3_prepare_v2(file, "SELECT count(*) FROM __delayed", -1, &query, nullptr) == SQLITE_OK &&
            sqlite3_step(query) == SQLITE_ROW)
            count = sqlite3_column_int(query, 0);
        sqlite3_finalize(query);
    }
    sqlite3_close(file);
    return count;
}

// The minute is over: the tick's check starts and goes on from the event loop.
void LockWatchTest::tick()
{
    // Calls the signal by name, since QTimer does not let other classes emit timeout. The 60
    // seconds need not pass, and the slots connected to it run as for a real tick.
    QVERIFY(QMetaObject::invokeMethod(w_->Timer2, "timeout"));
}

// Clicks the button, runs the event loop until the work it started has
// ended and gives the time it ended, as the status line shows times; empty
// when it still runs. The watch begins before the click: the work may be
// over before the click returns.
QString LockWatchTest::clickAndTimeEnd(QPushButton *button)
{
    QString at;
    const auto ended = connect(&WorkRegistry::instance(), &WorkRegistry::jobEnded, this, [&at] { at = now(); });
    button->click();
    const bool settled = settle();
    disconnect(ended);
    return settled ? at : QString();
}

// Ties the state to what the user sees: the button reads Run when idle and Stop otherwise, Halted
// included, and the minute timer runs in Waiting alone.
void LockWatchTest::verifyState(WatchState state)
{
    QCOMPARE(panel().state(), state);
    QCOMPARE(w_->Command8->text(), state == WatchState::Idle ? QStringLiteral("&Run") : QStringLiteral("&Stop"));
    QCOMPARE(w_->Timer2->isActive(), state == WatchState::Waiting);
    QCOMPARE(w_->Timer2->interval(), 60000);
}

void LockWatchTest::verifyNoticeArrived(const QString &notice)
{
    // The notice is both subject (Text3) and body (Text4) of the mail.
    QCOMPARE(form12().Text3->text(), notice);
    QCOMPARE(form12().Text4->text(), notice);
    // The script ends after the reply to QUIT, so by then the whole mail has been received and can
    // be searched.
    QTRY_VERIFY_WITH_TIMEOUT(smtp_->scriptDone(), kWait);
    QCOMPARE(smtp_->connectionCount(), 1);
    const QByteArray mail = smtp_->received();
    // The two commands stand next to each other because received() holds the client's side alone,
    // without the server's replies.
    QVERIFY2(mail.contains("MAIL FROM:<" + kSender.toLatin1() + ">\r\nRCPT TO:<" + kRecipient.toLatin1() + ">\r\n"),
             mail.constData());
    QVERIFY2(mail.contains("Subject: " + notice.toLatin1() + "\r\n"), mail.constData());
    // The empty line ends the headers, and the line with the dot ends the mail: the body must be
    // the notice and nothing more.
    QVERIFY2(mail.contains("\r\n\r\n" + notice.toLatin1() + "\r\n.\r\n"), mail.constData());
}

void LockWatchTest::verifyNoNotice()
{
    // SendMail starts connecting at once, so a notice would show by now.
    QVERIFY(form12().sender().isIdle());
    // A notice fills the subject, so a test that puts text there itself has to clear it before
    // calling this.
    QCOMPARE(form12().Text3->text(), QString());
    QCOMPARE(smtp_->connectionCount(), 0);
}

// ---- the frame and its inputs ----

void LockWatchTest::frameAsOpened()
{
    QVERIFY(w_->Option3->isChecked());
    QCOMPARE(w_->Label6->text(), QString());
    verifyState(WatchState::Idle);
    QVERIFY(!panel().tickFlag());

    // "Email Setup" shows the mail setup window beside the tools window.
    w_->Command21->click();
    QVERIFY(form12().isVisible());
    QCOMPARE(form12().windowModality(), Qt::NonModal);
    QVERIFY(w_->isVisible());
}

void LockWatchTest::watchConnectionString()
{
    // A blank stands before ";DSN=;"; every field is trimmed.
    QCOMPARE(tools::watchConnectionString(QStringLiteral(" srv\\one "), QStringLiteral(" sa "), QStringLiteral(" pw "),
                                          QStringLiteral(" db ")),
             QStringLiteral("Driver={SQL Server};Server=srv\\one;UID=sa;PWD=pw;WSID=ZUDOVURAD;Language=us_english;"
                            "Database=db ;DSN=;"));
}

void LockWatchTest::inputChecks_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("mailServer");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("message");
    // These addresses are not meant to be reached, as every row fails on its inputs before a
    // connection is needed.
    const QString s = QStringLiteral("127.0.0.1,1");
    const QString d = QStringLiteral("watched");
    const QString m = QStringLiteral("127.0.0.1:25");
    const QString a = kSender;
    QTest::newRow("no server") << "" << d << m << a << "Please Enter a Server Name.";
    // Everything is missing here, yet one message is expected: the checks stop at the first input
    // that fails, and the server name comes first.
    QTest::newRow("server of blanks") << "   " << "" << "" << "" << "Please Enter a Server Name.";
    QTest::newRow("no database") << s << " " << m << a << "Please Enter a DB Name.";
    QTest::newRow("no mail server") << s << d << "" << a << "Please Enter an Exchange Server Name.";
    QTest::newRow("no account") << s << d << m << "  " << "Please Enter an Email Account Name.";
}

void LockWatchTest::inputChecks()
{
    QFETCH(QString, server);
    QFETCH(QString, database);
    QFETCH(QString, mailServer);
    QFETCH(QString, account);
    QFETCH(QString, message);
    w_->Text8->setText(server);
    w_->Text9->setText(database);
    w_->Text31->setText(QStringLiteral("sa"));
    form12().Text1->setText(mailServer);
    form12().Text2->setText(account);

    w_->Command8->click();
    // There is no settle() after the click, so the message has to be given by the click itself and
    // not by a later event.
    QCOMPARE(recordingDialogs().messages, QStringList{message});
    verifyState(WatchState::Idle);
    // Inputs that are turned down must not be saved either.
    QVERIFY(!settings().GetAllSettings(kAppName, QStringLiteral("SqlWatch")));
    QCOMPARE(w_->Label6->text(), QString());
}

// ---- checks and what they decide ----

void LockWatchTest::decision_data()
{
    QTest::addColumn<bool>("noLocks");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<int>("count"); // -1: the status line stays as it was
    QTest::addColumn<QString>("notice");
    // The quiet list below expects 0, so GRANT, NULL and the spellings "wait" and "Wait" count for
    // nothing. The 2 expected for this list must come from WAIT, xWAIT and CNVRT.
    const QStringList mixed{"GRANT", "WAIT", "wait", kNull, "xWAIT", "CNVRT"};
    const QStringList quiet{"GRANT", "wait", kNull, "Wait"};
    QTest::newRow("locks, two waiting") << false << mixed << 2 << "Sql Locks";
    QTest::newRow("locks, none waiting") << false << quiet << 0 << "";
    QTest::newRow("locks, empty listing") << false << QStringList() << -1 << "";
    QTest::newRow("no locks, one waiting") << true << QStringList{"GRANT", "WAIT"} << 1 << "";
    QTest::newRow("no locks, none waiting") << true << quiet << 0 << "Sql No Locks";
    // An empty listing means no lock waits, so the notice goes out, although the status line is
    // not written.
    QTest::newRow("no locks, empty listing") << true << QStringList() << -1 << "Sql No Locks";
}

void LockWatchTest::decision()
{
    QFETCH(bool, noLocks);
    QFETCH(QStringList, statuses);
    QFETCH(int, count);
    QFETCH(QString, notice);
    setLocks(statuses);
    fill();
    w_->Option4->setChecked(noLocks);
    w_->Label6->setText(QStringLiteral("before"));

    const QString before = now();
    const QString after = clickAndTimeEnd(w_->Command8);
    QVERIFY(!after.isEmpty());
    QCOMPARE(recordingDialogs().messages.join(QLatin1Char('|')), QString());
    if (count < 0) {
        QCOMPARE(w_->Label6->text(), QStringLiteral("before"));
    } else {
        const QString prefix = QString::number(count) + QStringLiteral(" Locks at ");
        QVERIFY2(w_->Label6->text() == prefix + before || w_->Label6->text() == prefix + after,
                 qPrintable(w_->Label6->text()));
    }
    QVERIFY(!panel().tickFlag());
    if (notice.isEmpty()) {
        verifyState(WatchState::Waiting);
        verifyNoNotice();
    } else {
        verifyState(WatchState::Idle);
        verifyNoticeArrived(notice);
    }
}

void LockWatchTest::minuteTicksUntilLocksAppear()
{
    setLocks({"GRANT"});
    fill();
    // It must be saved as it stands in the field, although this watch has sent nothing yet.
    form12().Text3->setText(QStringLiteral("Sql Locks")); // left by an earlier notice
    w_->Command8->click();
    QVERIFY(settle());
    verifyState(WatchState::Waiting);

    // Every input as typed, and the mail setup's values; never the password.
    const QList<std::pair<QString, QString>> saved{
        {"ServerName", w_->Text8->text()},  {"DataBase", server_->database()}, {"UserName", "sa"},
        {"EServerName", smtp_->address()},  {"AccountName", kSender},           {"Subject", "Sql Locks"},
        {"Body", ""},                       {"Email", kRecipient}};
    const auto all = settings().GetAllSettings(kAppName, QStringLiteral("SqlWatch"));
    QVERIFY(all);
    // The equal number of entries rules out a key beyond those listed; the loops below then
    // compare the values and look for the password in each.
    QCOMPARE(all->size(), saved.size());
    for (const auto &[key, value] : saved)
        QCOMPARE(stored(key), value);
    for (const auto &pair : *all)
        QVERIFY(!pair.second.contains(QLatin1String(TdsTestServer::Password)));
    // verifyNoNotice below takes an empty subject as the sign that nothing was sent.
    form12().Text3->clear();

    // Each minute checks again while nothing waits.
    for (int minute = 0; minute < 2; ++minute) {
        // Cleared so that the text found afterwards can come from this tick alone.
        w_->Label6->clear();
        tick();
        QVERIFY(settle());
        QVERIFY(w_->Label6->text().startsWith(QLatin1String("0 Locks at ")));
        verifyState(WatchState::Waiting);
        verifyNoNotice();
    }
    // The check of the minute after a waiting lock appeared sends the notice.
    setLocks({"GRANT", "WAIT"});
    tick();
    QVERIFY(settle());
    QVERIFY(w_->Label6->text().startsWith(QLatin1String("1 Locks at ")));
    verifyState(WatchState::Idle);
    QVERIFY(!panel().tickFlag());
    verifyNoticeArrived(QStringLiteral("Sql Locks"));
    QCOMPARE(recordingDialogs().messages.join(QLatin1Char('|')), QString());
}

// ---- Stop ----

void LockWatchTest::stopWhileWaiting()
{
    // Nothing waits, so the first check leaves the watch waiting with its timer running, which is
    // where Stop is to be tried.
    setLocks({"GRANT"});
    fill();
    w_->Command8->click();
    QVERIFY(settle());
    verifyState(WatchState::Waiting);
    w_->Command8->click();
    QVERIFY(settle());
    verifyState(WatchState::Idle);
    QVERIFY(!panel().tickFlag());

    // A Stop that lands while a tick yields before its check stops the
    // watch; the tick then checks nothing.
    w_->Command8->click();
    QVERIFY(settle());
    verifyState(WatchState::Waiting);
    w_->Label6->clear();
    tick();
    // The tick waits in its yield, its check not begun.
    QVERIFY(!WorkRegistry::instance().idle(w_));
    // The tick has left Waiting but not reached Checking, and in between the state reads Halted
    // although nothing has failed.
    QCOMPARE(panel().state(), WatchState::Halted);
    w_->Command8->click();
    QVERIFY(settle());
    verifyState(WatchState::Idle);
    QVERIFY(!panel().tickFlag());
    // The GRANT row would have given "0 Locks at" had the check run, so the empty line shows that
    // it did not.
    QCOMPARE(w_->Label6->text(), QString());
    QCOMPARE(recordingDialogs().messages.join(QLatin1Char('|')), QString());
    verifyNoNotice();
}

void LockWatchTest::stopDuringTheStatement()
{
    // The server takes a minute over sp_lock, then would report a waiting lock.
    setLocks({"WAIT"}, QStringLiteral("INSERT INTO __delays VALUES (N'sp_lock', 60000)"));
    fill();
    QString captionAtStop;
    // Stop once the server works on the statement, not while it is sent.
    WhileRunning stopper([&] {
        if (panel().state() != WatchState::Checking || delayedStatements() < 1)
            return false;
        w_->Command8->click();
        captionAtStop = w_->Command8->text();
        return true;
    });
    QElapsedTimer clock;
    clock.start();
    w_->Command8->click();
    QVERIFY(settle());
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(captionAtStop, QStringLiteral("&Run"));
    verifyState(WatchState::Idle);
    QCOMPARE(w_->Label6->text(), QString());
    QCOMPARE(recordingDialogs().messages.join(QLatin1Char('|')), QString());
    verifyNoNotice();
}

void LockWatchTest::stopWhileRowsAreRead()
{
    // So many that the reading is still going on when the stopper first sees a count.
    const int rows = 60000;
    setLocks({});
    addWaitingRows(rows);
    if (QTest::currentTestFailed())
        return;
    fill();
    // The status line is empty until rows are being counted, so any text in it means that the
    // reading has begun.
    WhileRunning stopper([&] {
        if (w_->Label6->text().isEmpty())
            return false;
        w_->Command8->click();
        return true;
    });
    w_->Command8->click();
    QVERIFY(settle());
    // The check ended at the stop: no notice and no timer.
    const QString status = w_->Label6->text();
    // The count is the part before the first blank: "1200 Locks at ..." gives 1200. A number above
    // 0 and below all the rows shows that the reading ended part way.
    const qint64 counted = status.section(QLatin1Char(' '), 0, 0).toLongLong();
    QVERIFY2(counted > 0 && counted < rows, qPrintable(status));
    verifyState(WatchState::Idle);
    QCOMPARE(recordingDialogs().messages.join(QLatin1Char('|')), QString());
    verifyNoNotice();
}

void LockWatchTest::stopWhileTheServerIsSilent()
{
    // A server of its own that takes its time over sp_lock and then stops
    // answering altogether.
    TdsTestServer silent(QStringLiteral("INSERT INTO __locks VALUES (51, 5, 0, 0, N'DB', N'', N'S', N'WAIT')\n"
                                        "INSERT INTO __delays VALUES (N'sp_lock', 60000)\n"),
                         TdsTestServer::named(QStringLiteral("watched")));
    QVERIFY2(silent.isRunning(), qPrintable(silent.failure()));
    fill();
    w_->Text8->setText(QStringLiteral("127.0.0.1,%1").arg(silent.port()));
    bool stopped = false;
    QString captionAtStop;
    QElapsedTimer clock;
    // After half a second the check should be waiting for sp_lock. SIGSTOP then freezes the server
    // process, so that it cannot even answer a request to cancel; Stop is clicked 200 ms later.
    QTimer::singleShot(500, w_, [&] {
        ::kill(pid_t(silent.processId()), SIGSTOP);
        stopped = true;
        QTimer::singleShot(200, w_, [&] {
            clock.start();
            w_->Command8->click();
            captionAtStop = w_->Command8->text();
        });
    });
    w_->Command8->click();
    const bool settled = settle(30000);
    // Measured from the click on Stop, not from the start of the check, and read before the server
    // is woken.
    const qint64 stopToEnd = clock.elapsed();
    // Comes before the checks below, because a failing one returns at once and would leave the
    // server process frozen.
    if (stopped)
        ::kill(pid_t(silent.processId()), SIGCONT);
    QVERIFY(stopped);
    QVERIFY(settled);
    QCOMPARE(captionAtStop, QStringLiteral("&Run"));
    // Given up on within a few seconds, not when the server comes back.
    QVERIFY2(stopToEnd < 10000, qPrintable(QString::number(stopToEnd)));
    verifyState(WatchState::Idle);
    QCOMPARE(w_->Label6->text(), QString());
    QCOMPARE(recordingDialogs().messages.join(QLatin1Char('|')), QString());
    verifyNoNotice();
}

void LockWatchTest::runAgainWhileAStoppedCheckEnds()
{
    // Stop and Run again while the server still works on the first check:
    // only the second check counts, and one notice goes out.
    setLocks({"WAIT"}, QStringLiteral("INSERT INTO __delays VALUES (N'sp_lock', 1500)"));
    // The delay keeps the server busy with the first check for 1.5 seconds, long enough for both
    // clicks to land in it.
    fill();
    WhileRunning restarter([&] {
        if (panel().state() != WatchState::Checking)
            return false;
        // The first click stops the running check and the second starts a new one. Returning true
        // ends the restarter, so it does not stop the second check as well.
        w_->Command8->click();
        w_->Command8->click();
        return true;
    });
    w_->Command8->click();
    QVERIFY(settle());
    QVERIFY2(w_->Label6->text().startsWith(QLatin1String("1 Locks at ")), qPrintable(w_->Label6->text()));
    QCOMPARE(recordingDialogs().messages.join(QLatin1Char('|')), QString());
    verifyState(WatchState::Idle);
    // This also asks for exactly one mail connection, so a notice from the stopped check would be
    // noticed here.
    verifyNoticeArrived(QStringLiteral("Sql Locks"));
}

void LockWatchTest::countBeyondSixteenBits()
{
    // More waiting locks than a 16-bit count holds are still counted and
    // still call for the notice.
    setLocks({});
    // One more than 32767, the largest value of a signed 16-bit number.
    addWaitingRows(32768);
    if (QTest::currentTestFailed())
        return;
    fill();
    w_->Command8->click();
    QVERIFY(settle());
    QVERIFY2(w_->Label6->text().startsWith(QLatin1String("32768 Locks at ")), qPrintable(w_->Label6->text()));
    QCOMPARE(recordingDialogs().messages.join(QLatin1Char('|')), QString());
    verifyState(WatchState::Idle);
    verifyNoticeArrived(QStringLiteral("Sql Locks"));
}

// ---- failures ----

void LockWatchTest::haltingFailures_data()
{
    // An empty server, database or password in a row keeps the value that fill() typed, so each
    // row spoils one input.
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    const QString login = QStringLiteral("Problem with Login: Check username and password.");
    const QString notFound = QStringLiteral("Could not find Database: Check database and server names.");
    QTest::newRow("wrong password") << "" << "" << "wrong" << login;
    QTest::newRow("unknown database") << "" << "nosuchdb" << "" << notFound;
    // Nothing is expected to listen on port 1. A server that cannot be reached gives the same
    // message as an unknown database.
    QTest::newRow("no server there") << "127.0.0.1,1" << "" << "" << notFound;
}

void LockWatchTest::haltingFailures()
{
    QFETCH(QString, server);
    QFETCH(QString, database);
    QFETCH(QString, password);
    QFETCH(QString, message);
    // A lock waits, so a check that got through in spite of the bad input would show in the status
    // line and send a notice.
    setLocks({"WAIT"});
    fill();
    if (!server.isEmpty())
        w_->Text8->setText(server);
    if (!database.isEmpty())
        w_->Text9->setText(database);
    if (!password.isEmpty())
        w_->Text32->setText(password);

    w_->Command8->click();
    QVERIFY(settle());
    QCOMPARE(recordingDialogs().messages, QStringList{message});
    // Halted differs from Waiting in that the timer is off, while the button still reads Stop.
    verifyState(WatchState::Halted);
    QCOMPARE(w_->Label6->text(), QString());
    verifyNoNotice();

    // The watch checks no more; the next click only stops it.
    w_->Command8->click();
    QVERIFY(settle());
    verifyState(WatchState::Idle);
    // Still the one message: a click that started a new check would have failed again and added a
    // second.
    QCOMPARE(recordingDialogs().messages, QStringList{message});
}

void LockWatchTest::timeOutWaitsAndChecksAgain()
{
    setLocks({"GRANT"}, QStringLiteral("INSERT INTO __delays VALUES (N'sp_lock', 60000)"));
    fill();
    panel().commandTimeout = 1;
    const QString before = now();
    const QString after = clickAndTimeEnd(w_->Command8);
    QVERIFY(!after.isEmpty());
    QVERIFY2(w_->Label6->text() == QStringLiteral(" Timmed Out at ") + before ||
                 w_->Label6->text() == QStringLiteral(" Timmed Out at ") + after,
             qPrintable(w_->Label6->text()));
    QCOMPARE(recordingDialogs().messages.join(QLatin1Char('|')), QString());
    verifyState(WatchState::Waiting);
    verifyNoNotice();

    // The server answers in time again at the next minute.
    setLocks({"WAIT"}, QStringLiteral("DELETE FROM __delays"));
    tick();
    QVERIFY(settle());
    QVERIFY(w_->Label6->text().startsWith(QLatin1String("1 Locks at ")));
    verifyState(WatchState::Idle);
    verifyNoticeArrived(QStringLiteral("Sql Locks"));
}

void LockWatchTest::failedInputsAtATickHalt()
{
    setLocks({"GRANT"});
    fill();
    w_->Command8->click();
    QVERIFY(settle());
    verifyState(WatchState::Waiting);

    // The inputs are read anew at each tick, so a field emptied while the watch waits counts at
    // the next one.
    w_->Text9->clear();
    tick();
    QVERIFY(settle());
    QCOMPARE(recordingDialogs().messages, QStringList{"Please Enter a DB Name."});
    verifyState(WatchState::Halted);

    // Once the input is back, the click stops the halted watch.
    w_->Text9->setText(server_->database());
    w_->Label6->clear();
    w_->Command8->click();
    QVERIFY(settle());
    verifyState(WatchState::Idle);
    // With the input back a check would succeed and write its count here; the empty line shows
    // that the click only stopped the watch.
    QCOMPARE(w_->Label6->text(), QString());
    QCOMPARE(recordingDialogs().messages.size(), 1);
    verifyNoNotice();
}

void LockWatchTest::closingDuringACheck()
{
    setLocks({"WAIT"}, QStringLiteral("INSERT INTO __delays VALUES (N'sp_lock', 60000)"));
    fill();
    WhileRunning closer([&] {
        // The window is tested first, as panel() goes through w_ and the timer may still fire
        // after the window has gone.
        if (!w_ || panel().state() != WatchState::Checking)
            return false;
        w_->close();
        return true;
    });
    QElapsedTimer clock;
    clock.start();
    w_->Command8->click();
    QVERIFY(settle());
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    // The window may be deleted a little after the work has ended, so this keeps turning the event
    // loop until it is.
    QTRY_VERIFY(w_.isNull());
    QCOMPARE(recordingDialogs().messages.join(QLatin1Char('|')), QString());
    // The lock was waiting, so a check that outlived its window would have sent the notice.
    verifyNoNotice();
}

VANTREL_TEST_MAIN(LockWatchTest)
#include "tst_lockwatch.moc"
