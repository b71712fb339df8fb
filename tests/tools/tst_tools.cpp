// The tools window through its controls, offscreen, against two TDS test
// servers at once through the real FreeTDS driver: the value search, the
// compare's connect and comparison, the log window and the Tools button.

#include "Form1.h"
#include "Form10.h"
#include "Form2.h"
#include "SettingsStore.h"
#include "Settle.h"
#include "TdsTestServer.h"
#include "TestEnvironment.h"
#include "Twips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <memory>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Server 1 of the compare and the server of the value search.
const QString kServer1 = QStringLiteral(
    "CREATE TABLE a_pairs (c1 NVARCHAR(10) NULL, c2 NVARCHAR(10) NULL)\n"
    "INSERT INTO a_pairs VALUES (N'ab', N'cd')\n"
    "INSERT INTO a_pairs VALUES (NULL, N'x')\n"
    "CREATE TABLE b_single (v NVARCHAR(10) NULL)\n"
    "INSERT INTO b_single VALUES (N'ABC')\n"
    "INSERT INTO b_single VALUES (N'a x')\n"
    "INSERT INTO b_single VALUES (N'x')\n"
    "CREATE TABLE c_numbers (n INT, t NVARCHAR(10) NULL)\n"
    "INSERT INTO c_numbers VALUES (2, N'ab')\n"
    "CREATE VIEW v_pairs AS SELECT c1, c2 FROM a_pairs\n"
    "CREATE TABLE same_t (id INT, name NVARCHAR(20) NULL)\n"
    "INSERT INTO same_t VALUES (1, N'one')\n"
    "INSERT INTO same_t VALUES (2, N'two')\n"
    "CREATE TABLE diff_t (id INT, name NVARCHAR(20) NULL)\n"
    "INSERT INTO diff_t VALUES (1, N'one')\n"
    "INSERT INTO diff_t VALUES (2, N'two')\n"
    "CREATE TABLE long_t (id INT)\n"
    "INSERT INTO long_t VALUES (1)\n"
    "INSERT INTO long_t VALUES (2)\n"
    "INSERT INTO long_t VALUES (3)\n"
    "CREATE TABLE short_t (id INT)\n"
    "INSERT INTO short_t VALUES (1)\n"
    "CREATE TABLE [odd]]name] (id INT)\n"
    "INSERT INTO [odd]]name] VALUES (5)\n"
    "CREATE TABLE empty_same (id INT, name NVARCHAR(20) NULL)\n"
    "CREATE TABLE empty_wider (id INT)\n"
    "CREATE TABLE renamed (id INT)\n"
    "INSERT INTO renamed VALUES (1)\n"
    "GO\n"
    "CREATE PROCEDURE p_same AS\nselect 1\nselect 2\n"
    "GO\n"
    "CREATE PROCEDURE p_case AS\nselect 'a'\n"
    "GO\n"
    "CREATE PROCEDURE p_only1 AS select 1\n"
    "GO\n"
    "CREATE PROCEDURE [it's] AS select 3\n");

// Server 2 repeats same_t, empty_same, odd]name, p_same and it's unchanged. The rest of the shared
// objects differ in one respect each: diff_t in the case of its second row, long_t by one row
// fewer, short_t by one more, empty_wider by a column, renamed by its column name, p_case by a
// letter in its body. a_pairs, b_single, c_numbers, v_pairs and p_only1 exist on server 1 alone.
// GO ends a batch, as CREATE PROCEDURE must be the first statement of its own.
const QString kServer2 = QStringLiteral(
    "CREATE TABLE same_t (id INT, name NVARCHAR(20) NULL)\n"
    "INSERT INTO same_t VALUES (1, N'one')\n"
    "INSERT INTO same_t VALUES (2, N'two')\n"
    "CREATE TABLE diff_t (id INT, name NVARCHAR(20) NULL)\n"
    "INSERT INTO diff_t VALUES (1, N'one')\n"
    "INSERT INTO diff_t VALUES (2, N'TWO')\n"
    "CREATE TABLE long_t (id INT)\n"
    "INSERT INTO long_t VALUES (1)\n"
    "INSERT INTO long_t VALUES (2)\n"
    "CREATE TABLE short_t (id INT)\n"
    "INSERT INTO short_t VALUES (1)\n"
    "INSERT INTO short_t VALUES (2)\n"
    "CREATE TABLE [odd]]name] (id INT)\n"
    "INSERT INTO [odd]]name] VALUES (5)\n"
    "CREATE TABLE empty_same (id INT, name NVARCHAR(20) NULL)\n"
    "CREATE TABLE empty_wider (id INT, extra INT)\n"
    "CREATE TABLE renamed (number INT)\n"
    "INSERT INTO renamed VALUES (1)\n"
    "GO\n"
    "CREATE PROCEDURE p_same AS\nselect 1\nselect 2\n"
    "GO\n"
    "CREATE PROCEDURE p_case AS\nselect 'A'\n"
    "GO\n"
    "CREATE PROCEDURE [it's] AS select 3\n");

// Host and port joined by a comma, the form SQL Server drivers take in Server=. The port is asked
// of the running server, so the expected settings are built with this function too.
QString location(const TdsTestServer &server)
{
    return QStringLiteral("127.0.0.1,%1").arg(server.port());
}

QString stored(const QString &section, const QString &key)
{
    return settings().GetSetting(kAppName, section, key);
}

// The dialog service of these tests also notes what the compare's status
// line showed when each message appeared.
class ToolDialogs : public RecordingDialogs {
public:
    Task<> message(const QString &text, Icon icon) override
    {
        // Taken before the base class handles the message, so it is the text the user would have
        // seen behind the box. Without a label an empty string is added, which keeps one entry per
        // call.
        statusAtMessage << (status ? status->text() : QString());
        return RecordingDialogs::message(text, icon);
    }
    void tell(const QString &text) override
    {
        statusAtMessage << (status ? status->text() : QString());
        RecordingDialogs::tell(text);
    }
    using RecordingDialogs::message;

    // Turns null by itself when the window goes, so a message that comes after that does not read
    // a deleted label.
    QPointer<QLabel> status;
    // The base class's clear() cannot reach this list, so init() empties it separately.
    QStringList statusAtMessage;
};

// Runs check every few milliseconds while the event loop turns (that is,
// while a search or compare yields) until it returns true.
class WhileRunning {
public:
    // The timer's lambda holds this, so the object has to stay where it was made, for as long as
    // the timer may fire. The tests keep it as a local declared after the variables its check
    // refers to, so it is destroyed before them.
    explicit WhileRunning(std::function<bool()> check) : check_(std::move(check))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            ++ticks;
            if (check_())
                timer_.stop();
        });
        timer_.start(2);
    }
    // Counts the calls of check, the last one included. A value above zero proves that the event
    // loop turned while the work was going on.
    int ticks = 0;

private:
    // Declared before the timer and so destroyed after it: no tick can reach a check that is
    // already gone.
    std::function<bool()> check_;
    QTimer timer_;
};

} // namespace

// Drives a real Form2 as a user would: fill the boxes, click, let settle() turn the event loop
// until the work is over, then read labels, lists and recorded messages. The two servers start
// once for the whole run. The window is made new for every test function and every data row,
// whereas the log window and the saved settings carry over from one to the next.
class ToolsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void windowAsDesigned();
    void toolsButtonMakesTheWindowAfresh();

    void findValue_data();
    void findValue();
    void checkSystemsWidensTheSearch();
    void blankSearchStringSavesInputsOnly();
    void wrongPasswordOnFind();
    void cancelKeepsTheBlocksFound();
    void closingDuringASearchDiscardsTheWindow();
    void slowServerKeepsTheWindowAlive();

    void connectFillsTheListsByKind();
    void connectToEmptyDatabases();
    void failedConnectKeepsListsAndCompare();

    void emptyObjectText();
    void comparePair_data();
    void comparePair();
    void comparePickedEntries();
    void procedureMissingOnServer2();
    void logWindowSurvivesItsCloseBox();
    void wholeDatabase();

private:
    void fillFind(const TdsTestServer &server, const QString &search);
    void fillCompare(const TdsTestServer &one, const TdsTestServer &two);
    static QStringList itemsOf(const QComboBox *list);

    std::unique_ptr<TdsTestServer> one_;
    std::unique_ptr<TdsTestServer> two_;
    ToolDialogs dialogs_;
    // A QPointer because some tests close the window, which then deletes itself.
    QPointer<Form2> w_;
};

void ToolsTest::initTestCase()
{
    one_ = std::make_unique<TdsTestServer>(kServer1, TdsTestServer::named(QStringLiteral("alpha")));
    // A failed check leaves initTestCase at once, and Qt Test then runs none of the tests, so a
    // server that did not start is reported once with its own reason.
    QVERIFY2(one_->isRunning(), qPrintable(one_->failure()));
    two_ = std::make_unique<TdsTestServer>(kServer2, TdsTestServer::named(QStringLiteral("beta")));
    QVERIFY2(two_->isRunning(), qPrintable(two_->failure()));
    // From here on messages are recorded instead of shown, so no box waits for an answer.
    setDialogs(&dialogs_);
}

void ToolsTest::init()
{
    dialogs_.clear();
    dialogs_.statusAtMessage.clear();
    // Has no parent. It is freed by cleanup() or by its own closing, whichever comes first.
    w_ = new Form2;
    dialogs_.status = w_->Label28;
    w_->show();
}

void ToolsTest::cleanup()
{
    // When a test has closed the window the pointer is null, and deleting null does nothing.
    delete w_.data();
    // The log window is shared by the tests and is merely hidden here. Its text stays, so a test
    // that looks at the log has to write it or run a compare first.
    form10().hide();
}

void ToolsTest::cleanupTestCase()
{
    // dialogs_ is a member of this object, so the service has to point elsewhere before the object
    // is destroyed.
    setDialogs(&recordingDialogs());
    one_.reset();
    two_.reset();
}

// Fills the five text fields of the search and leaves both check boxes alone. A test sets those
// itself, before or after.
void ToolsTest::fillFind(const TdsTestServer &server, const QString &search)
{
    w_->Text24->setText(location(server));
    w_->Text25->setText(server.database());
    w_->Text27->setText(QLatin1String(TdsTestServer::User));
    w_->Text30->setText(QLatin1String(TdsTestServer::Password));
    w_->Text28->setText(search);
}

void ToolsTest::fillCompare(const TdsTestServer &one, const TdsTestServer &two)
{
    w_->Text12->setText(location(one));
    w_->Text13->setText(QLatin1String(TdsTestServer::User));
    w_->Text14->setText(QLatin1String(TdsTestServer::Password));
    w_->Text22->setText(one.database());
    w_->Text18->setText(location(two));
    w_->Text19->setText(QLatin1String(TdsTestServer::User));
    w_->Text20->setText(QLatin1String(TdsTestServer::Password));
    // The trailing blank is deliberate: the connection must work in spite of it, and the settings
    // must hold the name as typed, "beta ".
    w_->Text23->setText(two.database() + QLatin1Char(' '));
}

// Reads the entries of the list in order. Text typed into the editable box is not among them.
QStringList ToolsTest::itemsOf(const QComboBox *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

// ---- the window ----

void ToolsTest::windowAsDesigned()
{
    Form2 &w = *w_;
    QCOMPARE(w.windowTitle(), QStringLiteral("Database Tools"));
    QCOMPARE(w.size(), twipsSize(7905, 7800));
    QCOMPARE(w.Frame10->title(), QStringLiteral("Find Value in Sql Database"));
    QCOMPARE(w.Frame10->size(), twipsSize(7815, 3015));
    QCOMPARE(w.Frame9->title(), QStringLiteral("Sql Compare"));
    QCOMPARE(w.Frame8->title(), QStringLiteral("Sql Watch"));
    QCOMPARE(w.Frame9->size(), twipsSize(3855, 4575));
    QCOMPARE(w.Frame8->size(), twipsSize(3855, 4575));
    // The frames have to lie wholly inside the window; the next check puts Frame9 left of Frame8
    // and Frame10 above them.
    QVERIFY(w.Frame9->geometry().bottom() < w.height() && w.Frame8->geometry().right() < w.width());
    QVERIFY(w.Frame9->x() < w.Frame8->x() && w.Frame10->geometry().bottom() < w.Frame9->y());
    QCOMPARE(w.Text29->size(), twipsSize(7335, 855));
    QCOMPARE(w.Label28->size(), twipsSize(3255, 615));
    QCOMPARE(w.Label6->size(), twipsSize(3015, 375));

    // Every designed control by its name, with its caption.
    const QList<std::pair<const char *, QString>> buttons{
        {"Command10", "&Find"}, {"Command11", "Connect"}, {"Command9", "Com&pare"}, {"Command12", "View Log"},
        {"Command21", "Email Setup"}, {"Command8", "&Run"}};
    for (const auto &[name, text] : buttons) {
        auto *button = w.findChild<QPushButton *>(QLatin1String(name));
        // Checked before the pointer is used, with the control's name as the failure text.
        QVERIFY2(button, name);
        QCOMPARE(button->text(), text);
    }
    const QList<std::pair<const char *, QString>> choices{{"Check2", "Check Systems"}, {"Check3", "Find All"},
                                                          {"Option2", "Stored Procedures"}, {"Option1", "Tables"},
                                                          {"Option3", "Check for Locks"},
                                                          {"Option4", "Check for No Locks"}};
    for (const auto &[name, text] : choices) {
        // Looked up as QAbstractButton, the common base of check boxes and radio buttons, so one
        // loop serves both.
        auto *box = w.findChild<QAbstractButton *>(QLatin1String(name));
        QVERIFY2(box, name);
        QCOMPARE(box->text(), text);
    }
    for (const char *name : {"Text24", "Text25", "Text27", "Text30", "Text28", "Text12", "Text13", "Text14",
                             "Text22", "Text18", "Text19", "Text20", "Text23", "Text8", "Text9", "Text31", "Text32"})
        QVERIFY2(w.findChild<QLineEdit *>(QLatin1String(name)), name);
    for (const char *name : {"Combo1", "Combo2"})
        QVERIFY2(w.findChild<QComboBox *>(QLatin1String(name))->isEditable(), name);
    // The captions beside the boxes.
    QStringList captions;
    // Labels are found by caption instead of name, so this shows that a caption is somewhere in
    // the window, not where.
    for (auto *label : w.findChildren<QLabel *>())
        captions << label->text();
    for (const char *text : {"Server", "Database", "User Name", "Password", "Search String", "Sql Server 1", "User",
                             "Database 1", "Sql Server 2", "Database 2", "Object 1", "Object 2", "Sql Server",
                             "Sql Database"})
        QVERIFY2(captions.contains(QLatin1String(text)), text);

    for (QLineEdit *password : {w.Text30, w.Text14, w.Text20, w.Text32})
        QCOMPARE(password->echoMode(), QLineEdit::Password);
    // The style is asked with the widget itself, so a mask character set for this one box is seen.
    // The hint is the character's code, hence the comparison with int('*').
    QCOMPARE(w.Text30->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, w.Text30), int('*'));
    // Compare stays disabled until a Connect has succeeded.
    QVERIFY(!w.Command9->isEnabled());
    QVERIFY(w.Option2->isChecked() && !w.Option1->isChecked());
    QVERIFY(w.Option3->isChecked() && !w.Option4->isChecked());
    QCOMPARE(w.Timer2->interval(), 60000);
    QVERIFY(!w.Timer2->isActive());
}

void ToolsTest::toolsButtonMakesTheWindowAfresh()
{
    Form1 main;
    main.show();
    main.Command2->click();
    // Finding the window below main shows that the button makes it a child of the main window.
    QPointer<Form2> first = main.findChild<Form2 *>();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QVERIFY(!first->isModal());
    // Marks this instance: the text must still be there after a second click and must be gone once
    // the window has been closed.
    first->Text24->setText(QStringLiteral("typed"));
    main.Command2->click();
    QCOMPARE(main.findChildren<Form2 *>().size(), 1); // shown again, not doubled
    QCOMPARE(first->Text24->text(), QStringLiteral("typed"));

    QVERIFY(first->close());
    // The window is deleted from the event loop, not inside close(), so the test has to wait for
    // the pointer to turn null. Otherwise the next lookup could still find the old window.
    QTRY_VERIFY(first.isNull());
    main.Command2->click();
    Form2 *second = main.findChild<Form2 *>();
    QVERIFY(second);
    QVERIFY(second->isVisible());
    QCOMPARE(second->Text24->text(), QString()); // every field starts empty
    second->close();
}

// ---- Find Value ----

void ToolsTest::findValue_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("findAll");
    QTest::addColumn<QString>("results");
    QTest::addColumn<QString>("status");
    const QString pairs = QStringLiteral("Found Data in Table:[dbo].[a_pairs]\r\n");
    // b_single holds ABC, which must not match abc. A search without a hit also ends in
    // "Complete".
    QTest::newRow("letter case counts") << "abc" << true << "" << "Complete";
    // The search looks at the joined text of the row, "|ab|cd", so a string containing the bar can
    // match across columns. In the next row NULL leaves nothing between two bars, hence "||x".
    QTest::newRow("across two columns") << "b|c" << true << pairs + "|ab|cd\r\n\r\n" << "Complete";
    QTest::newRow("null column") << "||x" << true << pairs + "||x\r\n\r\n" << "Complete";
    // Were the blank cut off, "x" would also hit the row N'x' of this table and the second row of
    // a_pairs.
    QTest::newRow("leading space belongs to the text")
        << " x" << true << "Found Data in Table:[dbo].[b_single]\r\n|a x\r\n\r\n" << "Complete";
    // a_pairs comes before c_numbers in the listing. The number column is part of the row text as
    // well, which gives "|2|ab".
    QTest::newRow("find all, in listing and row order")
        << "ab" << true << pairs + "|ab|cd\r\n\r\nFound Data in Table:[dbo].[c_numbers]\r\n|2|ab\r\n\r\n"
        << "Complete";
    // c_numbers would match too, but with Find All off the search ends at its first hit.
    QTest::newRow("first hit only") << "ab" << false << pairs + "|ab|cd\r\n\r\n" << "Complete";
    // The view over a_pairs holds the same row; views are not searched.
    QTest::newRow("views skipped") << "cd" << true << pairs + "|ab|cd\r\n\r\n" << "Complete";
}

void ToolsTest::findValue()
{
    QFETCH(QString, search);
    QFETCH(bool, findAll);
    QFETCH(QString, results);
    QFETCH(QString, status);
    fillFind(*one_, search);
    w_->Check3->setChecked(findAll);
    // Old text that must be gone afterwards, also in the case that finds nothing.
    w_->Text29->setPlainText(QStringLiteral("earlier results"));
    w_->Command10->click();
    QVERIFY(settle());
    QCOMPARE(dialogs_.messages, QStringList());
    // The expected texts use \r\n, while a QPlainTextEdit returns its lines separated by \n.
    QCOMPARE(w_->Text29->toPlainText(), QString(results).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    QCOMPARE(w_->Label39->text(), status);
    QCOMPARE(w_->Command10->text(), QStringLiteral("&Find"));
}

void ToolsTest::checkSystemsWidensTheSearch()
{
    // The catalogue table holds each table's definition, a_pairs included.
    fillFind(*one_, QStringLiteral("a_pairs"));
    w_->Check3->setChecked(true);
    w_->Command10->click();
    QVERIFY(settle());
    // No user table holds the text a_pairs in its rows, so the first pass finds nothing. That
    // makes the hit below the work of Check2 alone.
    QCOMPARE(w_->Text29->toPlainText(), QString());
    w_->Check2->setChecked(true);
    w_->Command10->click();
    QVERIFY(settle());
    // Just the first line is pinned down, since what follows is the catalogue's own row text.
    QVERIFY2(w_->Text29->toPlainText().startsWith(QStringLiteral("Found Data in Table:[sys].[sqlite_master]\n")),
             qPrintable(w_->Text29->toPlainText()));
    // The listing also names a system base table the server refuses to read:
    // it is passed over and the search ends as usual.
    QCOMPARE(dialogs_.messages, QStringList());
    QCOMPARE(w_->Label39->text(), QStringLiteral("Complete"));
}

void ToolsTest::blankSearchStringSavesInputsOnly()
{
    fillFind(*one_, QStringLiteral("   "));
    // A marker that makes the clearing of the status visible.
    w_->Label39->setText(QStringLiteral("before"));
    w_->Command10->click();
    QVERIFY(settle());
    QCOMPARE(dialogs_.messages, QStringList{QStringLiteral("Please enter a search string")});
    QCOMPARE(w_->Label39->text(), QString());
    QCOMPARE(w_->Command10->text(), QStringLiteral("&Find"));
    // The inputs are saved although the search itself was refused.
    QCOMPARE(stored(QStringLiteral("Find"), QStringLiteral("ServerName")), location(*one_));
    QCOMPARE(stored(QStringLiteral("Find"), QStringLiteral("DataBase")), QStringLiteral("alpha"));
    QCOMPARE(stored(QStringLiteral("Find"), QStringLiteral("UserName")), QLatin1String(TdsTestServer::User));
    // Neither the password nor the search text is kept.
    const auto saved = settings().GetAllSettings(kAppName, QStringLiteral("Find"));
    // The result is dereferenced below, so it has to be tested first. The count of three matches
    // the keys read above and leaves no room for a further one.
    QVERIFY(saved);
    QCOMPARE(saved->size(), 3);
}

void ToolsTest::wrongPasswordOnFind()
{
    fillFind(*one_, QStringLiteral("ab"));
    w_->Text30->setText(QStringLiteral("wrong"));
    w_->Command10->click();
    QVERIFY(settle());
    QCOMPARE(dialogs_.messages, QStringList{QStringLiteral("Problem with Login: Check username and password.")});
    QCOMPARE(w_->Command10->text(), QStringLiteral("&Find"));

    // With the right password and an unknown database the failure must get the other message.
    // Messages are not cleared in between, so last() picks the newer one.
    w_->Text30->setText(QLatin1String(TdsTestServer::Password));
    w_->Text25->setText(QStringLiteral("nosuchdb"));
    w_->Command10->click();
    QVERIFY(settle());
    QCOMPARE(dialogs_.messages.last(), QStringLiteral("Could not find Database: Check database and server names."));
}

void ToolsTest::cancelKeepsTheBlocksFound()
{
    // Ten rows joined with themselves four times give 10 * 10 * 10 * 10 = 10000 rows, numbered 0
    // to 9999, each a hit. That is enough for the search to be caught midway.
    VANTREL_START_TDS_SERVER(big, QStringLiteral("CREATE TABLE d (x INT)\n"
                                                 "INSERT INTO d VALUES (0)\nINSERT INTO d VALUES (1)\n"
                                                 "INSERT INTO d VALUES (2)\nINSERT INTO d VALUES (3)\n"
                                                 "INSERT INTO d VALUES (4)\nINSERT INTO d VALUES (5)\n"
                                                 "INSERT INTO d VALUES (6)\nINSERT INTO d VALUES (7)\n"
                                                 "INSERT INTO d VALUES (8)\nINSERT INTO d VALUES (9)\n"
                                                 "CREATE TABLE big (n INT, t NVARCHAR(10))\n"
                                                 "INSERT INTO big SELECT a.x * 1000 + b.x * 100 + c.x * 10 + e.x, "
                                                 "N'hit' FROM d a, d b, d c, d e\n"));
    fillFind(big, QStringLiteral("hit"));
    w_->Check3->setChecked(true);
    QString captionWhileRunning;
    WhileRunning cancel([&] {
        // A hit takes three lines (heading, row, blank line) and the text ends in one more empty
        // one. Nine hits make 28 blocks and ten make 31, so a count of 30 means at least ten hits
        // are there.
        if (w_->Text29->blockCount() < 30)
            return false;
        // Read before the click, as the click may change it. The same button starts and cancels a
        // search.
        captionWhileRunning = w_->Command10->text();
        w_->Command10->click();
        return true;
    });
    w_->Command10->click();
    QVERIFY(settle());
    QVERIFY(cancel.ticks > 0);
    QCOMPARE(captionWhileRunning, QStringLiteral("Cancel"));
    QCOMPARE(w_->Command10->text(), QStringLiteral("&Find"));
    QCOMPARE(w_->Label39->text(), QStringLiteral("Complete"));
    QCOMPARE(dialogs_.messages, QStringList());
    const QString found = w_->Text29->toPlainText();
    const qsizetype blocks = found.count(QStringLiteral("Found Data in Table:[dbo].[big]\n|"));
    // At least ten hits were shown when Cancel was clicked and must be kept; fewer than 10000
    // proves that the search did stop early.
    QVERIFY2(blocks >= 10 && blocks < 10000, qPrintable(QString::number(blocks)));
    QVERIFY(found.startsWith(QStringLiteral("Found Data in Table:[dbo].[big]\n|0|hit\n\n")));
}

void ToolsTest::closingDuringASearchDiscardsTheWindow()
{
    // Four rows in d give 4 * 4 * 4 * 4 = 256 hits in big. The entry in __delays names a piece of
    // statement text and a time in milliseconds, so reading zz_slow is held back for a minute.
    VANTREL_START_TDS_SERVER(big, QStringLiteral("CREATE TABLE d (x INT)\n"
                                                 "INSERT INTO d VALUES (0)\nINSERT INTO d VALUES (1)\n"
                                                 "INSERT INTO d VALUES (2)\nINSERT INTO d VALUES (3)\n"
                                                 "CREATE TABLE big (n INT, t NVARCHAR(10))\n"
                                                 "INSERT INTO big SELECT a.x * 1000 + b.x * 100 + c.x * 10 + e.x, "
                                                 "N'hit' FROM d a, d b, d c, d e\n"
                                                 // The server holds the next table back: the
                                                 // search is still going on when the window closes.
                                                 "CREATE TABLE zz_slow (t NVARCHAR(10))\n"
                                                 "INSERT INTO __delays VALUES (N'[dbo].[zz_slow]', 60000)\n"));
    fillFind(big, QStringLiteral("hit"));
    w_->Check3->setChecked(true);
    // The check runs inside a lambda that returns bool, where QVERIFY cannot be used because it
    // returns without a value. The findings are stored here and judged after the window has gone.
    bool searchingAtClose = false;
    bool keptAtClose = false;
    bool hiddenAtClose = false;
    int blocksAtClose = 0;
    WhileRunning close([&] {
        // This status appears once big has been read to its end, so the hits counted next are
        // complete.
        if (w_->Label39->text() != QLatin1String("Checking Table [dbo].[zz_slow]"))
            return false;
        blocksAtClose = w_->Text29->blockCount();
        searchingAtClose = !WorkRegistry::instance().idle(w_);
        w_->close();
        keptAtClose = !w_.isNull(); // stays until its search has unwound
        // Looks at the window only if it still exists.
        hiddenAtClose = keptAtClose && !w_->isVisible();
        return true;
    });
    w_->Command10->click();
    // QTRY_VERIFY gives up after five seconds by default, far less than the minute the server
    // would take. The closing itself must end the wait.
    QTRY_VERIFY(w_.isNull());
    QVERIFY(settle());
    QCOMPARE(dialogs_.messages, QStringList());
    QVERIFY(searchingAtClose);
    // 256 hits of three lines each and the empty last line: 769 blocks.
    QCOMPARE(blocksAtClose, 256 * 3 + 1); // every hit of big was shown
    QVERIFY(keptAtClose);
    QVERIFY(hiddenAtClose);
}

void ToolsTest::slowServerKeepsTheWindowAlive()
{
    // The server takes a minute over the first table, a moment over the second.
    TdsTestServer slow(QStringLiteral("CREATE TABLE a_slow (v NVARCHAR(10))\n"
                                      "INSERT INTO a_slow VALUES (N'x')\n"
                                      "CREATE TABLE b_later (v NVARCHAR(10))\n"
                                      "INSERT INTO b_later VALUES (N'x')\n"
                                      "INSERT INTO __delays VALUES (N'[dbo].[a_slow]', 60000)\n"
                                      "INSERT INTO __delays VALUES (N'[b_later]', 300)\n"),
                       TdsTestServer::named(QStringLiteral("alpha")));
    QVERIFY2(slow.isRunning(), qPrintable(slow.failure()));

    // Cancel reaches the search while the server works on a statement.
    fillFind(slow, QStringLiteral("x"));
    w_->Check3->setChecked(true);
    WhileRunning cancel([this] {
        // Wait until the statement on a_slow has been announced, so that Cancel meets a search
        // that is waiting for the server.
        if (w_->Label39->text() != QLatin1String("Checking Table [dbo].[a_slow]"))
            return false;
        w_->Command10->click();
        return true;
    });
    w_->Command10->click();
    QVERIFY(settle());
    QCOMPARE(w_->Label39->text(), QStringLiteral("Complete"));
    QCOMPARE(w_->Command10->text(), QStringLiteral("&Find"));
    // b_later holds an x as well. An empty result shows that the search did not go on to it after
    // Cancel.
    QCOMPARE(w_->Text29->toPlainText(), QString());
    QCOMPARE(dialogs_.messages, QStringList());

    // The compare keeps drawing while the server takes its time.
    fillCompare(slow, slow);
    w_->Command11->click();
    QVERIFY(settle());
    w_->Option1->setChecked(true);
    // Typed without an owner, so the statement contains [b_later] and meets the 300 ms delay, not
    // the one for a_slow.
    w_->Combo1->setEditText(QStringLiteral("b_later"));
    w_->Combo2->setEditText(QStringLiteral("b_later"));
    QStringList seen;
    WhileRunning watch([&] {
        // Notes a text only when it changes. On an empty list the index is -1, for which value()
        // returns an empty string, so an empty label is not noted at the start.
        if (seen.value(seen.size() - 1) != w_->Label28->text())
            seen << w_->Label28->text();
        // Never done: the watch goes on until it leaves its scope.
        return false;
    });
    w_->Command9->click();
    QVERIFY(settle());
    // The label can be seen in this state only if the event loop turned while the compare was
    // running.
    QVERIFY2(seen.contains(QStringLiteral("Conecting ...")), qPrintable(seen.join(QLatin1Char('/'))));
    QCOMPARE(dialogs_.messages, QStringList{QStringLiteral("Tables b_later and b_later are identicle.")});
}

// ---- Connect ----

void ToolsTest::connectFillsTheListsByKind()
{
    fillCompare(*one_, *two_);
    w_->Option1->setChecked(true);
    w_->Command11->click();
    QVERIFY(settle());
    QCOMPARE(dialogs_.messages, QStringList());
    QCOMPARE(w_->Label28->text(), QStringLiteral("Connected"));
    QVERIFY(w_->Command9->isEnabled() && w_->Command11->isEnabled());
    // Listing order, owner and name as the server gives them; no views.
    QCOMPARE(itemsOf(w_->Combo1),
             QStringList({"All", "[dbo].[a_pairs]", "[dbo].[b_single]", "[dbo].[c_numbers]", "[dbo].[diff_t]",
                          "[dbo].[empty_same]", "[dbo].[empty_wider]", "[dbo].[long_t]", "[dbo].[odd]name]",
                          "[dbo].[renamed]", "[dbo].[same_t]", "[dbo].[short_t]"}));
    // Server 2 lacks the first three tables, which leaves "All" and eight names. The name with a
    // bracket is shown as it is, without doubling.
    QCOMPARE(itemsOf(w_->Combo2), QStringList({"All", "[dbo].[diff_t]", "[dbo].[empty_same]", "[dbo].[empty_wider]",
                                               "[dbo].[long_t]", "[dbo].[odd]name]", "[dbo].[renamed]",
                                               "[dbo].[same_t]", "[dbo].[short_t]"}));

    // The kind is read at Connect.
    w_->Option2->setChecked(true);
    // Still the nine entries from the table listing, since switching the option does not refill
    // the lists.
    QCOMPARE(w_->Combo2->count(), 9);
    w_->Command11->click();
    QVERIFY(settle());
    QCOMPARE(itemsOf(w_->Combo1),
             QStringList({"All", "[dbo].[it's]", "[dbo].[p_case]", "[dbo].[p_only1]", "[dbo].[p_same]"}));
    QCOMPARE(itemsOf(w_->Combo2), QStringList({"All", "[dbo].[it's]", "[dbo].[p_case]", "[dbo].[p_same]"}));

    const QString section = QStringLiteral("Compare");
    QCOMPARE(stored(section, QStringLiteral("ServerName1")), location(*one_));
    QCOMPARE(stored(section, QStringLiteral("DataBase1")), QStringLiteral("alpha"));
    QCOMPARE(stored(section, QStringLiteral("UserName1")), QLatin1String(TdsTestServer::User));
    QCOMPARE(stored(section, QStringLiteral("ServerName2")), location(*two_));
    QCOMPARE(stored(section, QStringLiteral("DataBase2")), QStringLiteral("beta ")); // as typed
    QCOMPARE(stored(section, QStringLiteral("UserName2")), QLatin1String(TdsTestServer::User));
    const auto saved = settings().GetAllSettings(kAppName, section);
    QVERIFY(saved);
    QCOMPARE(saved->size(), 6); // no password
}

void ToolsTest::connectToEmptyDatabases()
{
    VANTREL_START_TDS_SERVER(empty1, QStringLiteral(""));
    VANTREL_START_TDS_SERVER(empty2, QStringLiteral(""));
    fillCompare(empty1, empty2);
    // The loop ends with Option2 checked, which is why the compare after it speaks of stored
    // procedures.
    for (QRadioButton *kind : {w_->Option1, w_->Option2}) {
        kind->setChecked(true);
        w_->Command11->click();
        QVERIFY(settle());
        // "All" is there even when the database has nothing to list.
        QCOMPARE(itemsOf(w_->Combo1), QStringList{QStringLiteral("All")});
        QCOMPARE(itemsOf(w_->Combo2), QStringList{QStringLiteral("All")});
        QCOMPARE(w_->Label28->text(), QStringLiteral("Connected"));
    }
    // Both lists on "All": nothing to compare, nothing differs.
    w_->Command9->click();
    QVERIFY(settle());
    QCOMPARE(dialogs_.messages, QStringList{QStringLiteral("All Stored Procedures are identicle.")});
}

void ToolsTest::failedConnectKeepsListsAndCompare()
{
    fillCompare(*one_, *two_);
    w_->Option1->setChecked(true);
    w_->Command11->click();
    QVERIFY(settle());
    const QStringList before1 = itemsOf(w_->Combo1);
    const QStringList before2 = itemsOf(w_->Combo2);
    QVERIFY(w_->Command9->isEnabled());

    // Only the second login fails. The first list must stay as it was even though its own server
    // could be reached.
    w_->Text20->setText(QStringLiteral("wrong"));
    // With the other kind chosen, a list filled anew would look different from the saved one, so
    // the comparisons below would notice it.
    w_->Option2->setChecked(true);
    w_->Command11->click();
    QVERIFY(settle());
    QCOMPARE(dialogs_.messages, QStringList{QStringLiteral("Problem with Login: Check username and password.")});
    // The status line shows the number, while the message box has the text made for it.
    QCOMPARE(w_->Label28->text(), QStringLiteral("Error -2147217843"));
    QCOMPARE(itemsOf(w_->Combo1), before1);
    QCOMPARE(itemsOf(w_->Combo2), before2);
    QVERIFY(w_->Command9->isEnabled());
    QVERIFY(w_->Command11->isEnabled());
}

// ---- Compare ----

void ToolsTest::emptyObjectText()
{
    fillCompare(*one_, *two_);
    w_->Command11->click();
    QVERIFY(settle());
    // This marker and the old log show that a refused compare touches neither the status nor the
    // log.
    w_->Label28->setText(QStringLiteral("before"));
    form10().SetLog(QStringLiteral("old log\r\n"));
    w_->Combo1->setEditText(QStringLiteral("same_t"));
    // Blanks count as empty, so one filled box is not enough.
    w_->Combo2->setEditText(QStringLiteral("  "));
    w_->Command9->click();
    QVERIFY(settle());
    QCOMPARE(dialogs_.messages, QStringList{QStringLiteral("Please enter objects to compare.")});
    QCOMPARE(w_->Label28->text(), QStringLiteral("before"));
    QVERIFY(w_->Command9->isEnabled());
    QCOMPARE(form10().Log(), QStringLiteral("old log\r\n"));
}

void ToolsTest::comparePair_data()
{
    QTest::addColumn<bool>("tables");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("same");
    // The last status before the message. For tables it ends in the number of rows found equal so
    // far, for procedures it has no number.
    QTest::addColumn<QString>("statusDuringWalk");
    QTest::newRow("identical tables") << true << "same_t" << true << "Comparing Line: same_t  2";
    // The first rows are equal and counted. The second pair differs and is not, so the line stays
    // at 1.
    QTest::newRow("second rows differ") << true << "diff_t" << false << "Comparing Line: diff_t  1";
    // Three rows against two: two pairs match, then one side has ended. The next case is the same
    // the other way round, one row against two, and stops at 1.
    QTest::newRow("second table shorter") << true << "long_t" << false << "Comparing Line: long_t  2";
    QTest::newRow("second table longer") << true << "short_t" << false << "Comparing Line: short_t  1";
    QTest::newRow("name with a bracket") << true << "odd]name" << true << "Comparing Line: odd]name  1";
    QTest::newRow("empty tables of one shape") << true << "empty_same" << true << "Conecting ...";
    // The tables have no rows, so the extra column alone makes the difference, and no line is ever
    // counted.
    QTest::newRow("empty tables, one column more") << true << "empty_wider" << false << "Conecting ...";
    // Both tables hold a single 1. The column names id and number differ, which settles the result
    // before a row is counted.
    QTest::newRow("same values, other column name") << true << "renamed" << false << "Conecting ...";
    QTest::newRow("identical procedures") << false << "p_same" << true << "Comparing: p_same";
    QTest::newRow("letter case differs") << false << "p_case" << false << "Comparing: p_case";
    QTest::newRow("name with a quote") << false << "it's" << true << "Comparing: it's";
}

void ToolsTest::comparePair()
{
    QFETCH(bool, tables);
    QFETCH(QString, name);
    QFETCH(bool, same);
    QFETCH(QString, statusDuringWalk);
    // Connect runs with Option2 still checked. The kind is chosen after it, as the compare reads
    // the option itself and typed names need not be in the lists.
    fillCompare(*one_, *two_);
    w_->Command11->click();
    QVERIFY(settle());
    (tables ? w_->Option1 : w_->Option2)->setChecked(true);
    // A blank before one name and after the other must not appear in the message, the status or
    // the log.
    w_->Combo1->setEditText(QLatin1Char(' ') + name);
    w_->Combo2->setEditText(name + QLatin1Char(' '));
    w_->Command9->click();
    QVERIFY(settle());

    const QString kind = tables ? QStringLiteral("Tables") : QStringLiteral("Stored Procedures");
    const QString verdict = same ? QStringLiteral(" are identicle") : QStringLiteral(" are not identicle");
    QCOMPARE(dialogs_.messages, QStringList{kind + " " + name + " and " + name + verdict + "."});
    QCOMPARE(dialogs_.icons.value(0), same ? Dialogs::Icon::Information : Dialogs::Icon::Warning);
    // By the end the label shows the verdict, so the text from the walk can be seen only through
    // what was noted when the message came.
    QCOMPARE(dialogs_.statusAtMessage.value(0), statusDuringWalk);
    QCOMPARE(w_->Label28->text(), kind + verdict);
    // One line for the pair, then an empty line that closes the list of pairs.
    QCOMPARE(form10().Log(), name + (same ? " = " : " <> ") + name + "\r\n\r\n");
    // A compare fills the log without opening its window; that is left to View Log.
    QVERIFY(!form10().isVisible());
    QVERIFY(w_->Command9->isEnabled() && w_->Command12->isEnabled());
}

void ToolsTest::comparePickedEntries()
{
    fillCompare(*one_, *two_);
    w_->Option1->setChecked(true);
    w_->Command11->click();
    QVERIFY(settle());
    // A picked entry has to be used as owner and name. Read as typed text, "[dbo].[odd]name]"
    // would be bracketed once more as a single name, which neither server has.
    for (const QString &entry : {QStringLiteral("[dbo].[same_t]"), QStringLiteral("[dbo].[odd]name]")}) {
        dialogs_.clear();
        w_->Combo1->setCurrentIndex(w_->Combo1->findText(entry));
        w_->Combo2->setCurrentIndex(w_->Combo2->findText(entry));
        w_->Command9->click();
        QVERIFY(settle());
        QCOMPARE(dialogs_.messages, QStringList{"Tables " + entry + " and " + entry + " are identicle."});
        QCOMPARE(form10().Log(), entry + " = " + entry + "\r\n\r\n");
    }
}

void ToolsTest::procedureMissingOnServer2()
{
    fillCompare(*one_, *two_);
    w_->Command11->click();
    QVERIFY(settle());
    form10().SetLog(QStringLiteral("old log\r\n"));
    w_->Combo1->setCurrentIndex(w_->Combo1->findText(QStringLiteral("[dbo].[p_only1]")));
    // Index 0 is "All" and -1 means not found, so both are ruled out here.
    QVERIFY(w_->Combo1->currentIndex() > 0);
    // Server 2's list has no such entry, so the name has to be typed.
    w_->Combo2->setEditText(QStringLiteral("[dbo].[p_only1]"));
    w_->Command9->click();
    QVERIFY(settle());
    // sp_helptext's 15009 as the access layer numbers it.
    QCOMPARE(dialogs_.messages, QStringList{QStringLiteral("Error -2147217900")});
    QCOMPARE(w_->Label28->text(), QStringLiteral("Error -2147217900"));
    QVERIFY(w_->Command9->isEnabled());
    // The old log remains when a compare breaks off with an error.
    QCOMPARE(form10().Log(), QStringLiteral("old log\r\n"));
}

void ToolsTest::logWindowSurvivesItsCloseBox()
{
    fillCompare(*one_, *two_);
    w_->Command11->click();
    QVERIFY(settle());
    w_->Option1->setChecked(true);
    w_->Combo1->setEditText(QStringLiteral("same_t"));
    w_->Combo2->setEditText(QStringLiteral("same_t"));
    w_->Command9->click();
    QVERIFY(settle());
    w_->Command12->click();
    // Would turn null if the window were destroyed, which the checks below rely on.
    QPointer<Form10> log = &form10();
    QVERIFY(log->isVisible());
    QCOMPARE(log->windowTitle(), QStringLiteral("Vid Urizo Compare Log"));
    QCOMPARE(log->Log(), QStringLiteral("same_t = same_t\r\n\r\n"));
    QCOMPARE(log->Text1->toPlainText(), QStringLiteral("same_t = same_t\n\n"));
    QCOMPARE(log->Text1->alignment(), Qt::AlignHCenter);

    // close() returns false when the window ignores the close event.
    QVERIFY(!log->close()); // refused: only hidden
    QVERIFY(!log->isVisible());
    w_->Command12->click();
    QVERIFY(log && log->isVisible());
    QCOMPARE(log->Log(), QStringLiteral("same_t = same_t\r\n\r\n"));
    log->Command1->click();
    QVERIFY(!log->isVisible());

    // The log window outlives the tools window.
    w_->close();
    QTRY_VERIFY(w_.isNull());
    QVERIFY(log);

    // Resize rule, outer size in twips.
    log->show();
    log->resize(twipsSize(9000, 7000));
    // The rule works on the outer size, frame included, so it is measured after the resize instead
    // of taken from the numbers asked for.
    const QSize outer = pixelsToTwips(log->frameGeometry().size());
    // With an outer size of 9000 by 7000 the box becomes 8660 wide and 5550 high, and the button
    // goes to 2560, 6020.
    QCOMPARE(log->Text1->width(), twipsToPixels(outer.width() - 120 - 220));
    QCOMPARE(log->Text1->height(), twipsToPixels(outer.height() - 1450));
    QCOMPARE(log->Command1->pos(),
             QPoint(twipsToPixels((outer.width() - 3880) / 2), twipsToPixels(outer.height() - 980)));
    // Too small for the box: its height stays, the button still moves.
    const int heightBefore = log->Text1->height();
    log->resize(twipsSize(300, 900));
    // Measured again, as the window may not get exactly the size asked for. Below 1450 the height
    // for the box would be negative, so the old one has to stay.
    const QSize small = pixelsToTwips(log->frameGeometry().size());
    QVERIFY(small.height() < 1450);
    QCOMPARE(log->Text1->height(), heightBefore);
    QCOMPARE(log->Command1->pos(),
             QPoint(twipsToPixels((small.width() - 3880) / 2), twipsToPixels(small.height() - 980)));
    // Other tests use the same window, so it gets its designed size back.
    log->resize(twipsSize(Form10::DesignWidthTwips, Form10::DesignHeightTwips));
}

void ToolsTest::wholeDatabase()
{
    // x_only1 and y_only2 each exist on one side and sort between same_t and z_later. The
    // difference is therefore known by the time z_later is reached, and it is logged as <>
    // although its rows are equal.
    TdsTestServer a(QStringLiteral("CREATE TABLE same_t (id INT)\nINSERT INTO same_t VALUES (1)\n"
                                   "CREATE TABLE x_only1 (id INT)\n"
                                   "CREATE TABLE z_later (id INT)\nINSERT INTO z_later VALUES (7)\n"
                                   "GO\nCREATE PROCEDURE p_same AS select 1\n"),
                    TdsTestServer::named(QStringLiteral("alpha")));
    QVERIFY2(a.isRunning(), qPrintable(a.failure()));
    TdsTestServer b(QStringLiteral("CREATE TABLE same_t (id INT)\nINSERT INTO same_t VALUES (1)\n"
                                   "CREATE TABLE y_only2 (id INT)\n"
                                   "CREATE TABLE z_later (id INT)\nINSERT INTO z_later VALUES (7)\n"
                                   "GO\nCREATE PROCEDURE p_same AS select 1\n"),
                    TdsTestServer::named(QStringLiteral("beta")));
    QVERIFY2(b.isRunning(), qPrintable(b.failure()));
    fillCompare(a, b);
    // Blanks around the database names must not show up in the "is not found in" lines of the log.
    w_->Text22->setText(QStringLiteral(" alpha "));
    w_->Text23->setText(QStringLiteral("beta "));
    w_->Option1->setChecked(true);
    w_->Command11->click();
    QVERIFY(settle());
    QCOMPARE(dialogs_.messages, QStringList());
    QCOMPARE(w_->Combo1->currentText(), QStringLiteral("All"));
    w_->Command9->click();
    QVERIFY(settle());
    QCOMPARE(dialogs_.messages, QStringList{QStringLiteral("All Tables are not identicle.")});
    QCOMPARE(dialogs_.icons.value(0), Dialogs::Icon::Warning);
    QCOMPARE(w_->Label28->text(), QStringLiteral("Tables are not identicle"));
    // Once a difference is known, later pairs are opened but not walked.
    QCOMPARE(form10().Log(), QStringLiteral("[dbo].[same_t] = [dbo].[same_t]\r\n"
                                            "[dbo].[z_later] <> [dbo].[z_later]\r\n"
                                            "\r\n"
                                            "[dbo].[x_only1] is not found in beta\r\n"
                                            "[dbo].[y_only2] is not found in alpha\r\n"));

    // Lets value(0) and the message list below speak of the second compare alone.
    dialogs_.clear();
    w_->Option2->setChecked(true);
    // The lists still hold tables, so procedures need a new Connect.
    w_->Command11->click();
    QVERIFY(settle());
    w_->Command9->click();
    QVERIFY(settle());
    QCOMPARE(dialogs_.messages, QStringList{QStringLiteral("All Stored Procedures are identicle.")});
    QCOMPARE(dialogs_.icons.value(0), Dialogs::Icon::Information);
    QCOMPARE(w_->Label28->text(), QStringLiteral("Stored Procedures are identicle"));
    // The log was replaced, not extended, and has no lines about missing objects because both
    // sides have the same procedure.
    QCOMPARE(form10().Log(), QStringLiteral("[dbo].[p_same] = [dbo].[p_same]\r\n\r\n"));
}

VANTREL_TEST_MAIN(ToolsTest)
#include "tst_tools.moc"
