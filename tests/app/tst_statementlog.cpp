// The daily statement log: what a run with "save all statements" ticked
// writes, byte for byte, when a text counts as logged already, and what is
// logged when the run fails.

#include "Form1.h"
#include "RecordingDialogs.h"
#include "StatementLog.h"
#include "Settle.h"
#include "TestEnvironment.h"
#include "TestServices.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Runs statements through the main window with statement saving ticked, then compares the log's
// bytes, the list of statements and the recorded messages. fill() sets up the profile panel, and
// runText() enters a text, clicks Run and waits until the window has settled, so the results can
// be read straight afterwards. The rule for texts already present is tested directly on
// appendToStatementLog(), with a file of its own. The window tests share one log named after the
// current day, which is why init() removes it before each of them.
void fill(Form1 &w, const ProfileFields &f)
{
    w.Combo1->setEditText(f.typeText);
    w.Text8->setText(f.location);
    w.Check1->setChecked(false);
    w.Check4->setChecked(true);
}

// Replaces the whole text of the box, which also drops any selection, so the run covers all of it.
// The test is marked as failed if the window does not settle.
void runText(Form1 &w, const QString &sql)
{
    w.Text1->setPlainText(sql);
    w.Command1->click();
    QVERIFY(settle());
}

// The path is spelled out here instead of being taken from statementLogPath(), so a changed folder
// or name pattern makes these tests fail.
QString todaysLog()
{
    return TestEnvironment::root() + QStringLiteral("/data/vantrel/log/") +
           QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
}

// Opened without text mode, so CR LF pairs arrive as they were written. A file that cannot be
// opened gives the same result as an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList items(Form1 &w)
{
    QStringList texts;
    auto *list = w.findChild<QListWidget *>(QStringLiteral("List1"));
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

} // namespace

class StatementLogTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Runs before each test and before each data row as well, so no messages or log records
        // carry over.
        recordingDialogs().clear();
        QFile::remove(todaysLog());
        database_ = makeSqliteFile(QStringLiteral("log.db"), QStringLiteral("CREATE TABLE t (a INTEGER);"));
    }

    void runsWriteDistinctRecords()
    {
        Form1 w;
        fill(w, sqliteProfile(database_));
        runText(w, QStringLiteral("select a from t"));
        // Two lines with trailing spaces; only the selection runs, the whole
        // box is logged.
        w.Text1->setPlainText(QStringLiteral("select 'x'\nfrom t  "));
        QTextCursor cursor = w.Text1->textCursor();
        cursor.setPosition(0);
        // "select 'x'" is ten characters long, so positions 0 to 10 select exactly the first line
        // and leave out the line break.
        cursor.setPosition(10, QTextCursor::KeepAnchor);
        w.Text1->setTextCursor(cursor);
        w.Command1->click();
        QVERIFY(settle());
        // This text and the next are in the log already, so neither adds a record or a list item.
        runText(w, QStringLiteral("select a from t"));
        runText(w, QStringLiteral("select 'x'\nfrom t  "));
        QCOMPARE(recordingDialogs().messages, QStringList());

        // A record is two line ends, the text and one more line end. In the file the inner line
        // break becomes CR LF and the trailing spaces go; the list below keeps the text as it was
        // typed.
        QCOMPARE(readAll(todaysLog()), QByteArray("\r\n\r\nselect a from t\r\n"
                                                  "\r\n\r\nselect 'x'\r\nfrom t\r\n"));
        QCOMPARE(items(w), QStringList({QStringLiteral("select a from t"), QStringLiteral("select 'x'\nfrom t  ")}));

        // Unticked: nothing is logged.
        w.Check4->setChecked(false);
        runText(w, QStringLiteral("select 1"));
        QCOMPARE(items(w).size(), 2);
    }

    void alreadyPresentRule_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("added"); // texts that counted as new
        const QString a = QStringLiteral("\r\n\r\nselect a from t\r\n");
        QTest::newRow("same text twice") << QStringList{"select a from t", "select a from t"} << a << 1;
        QTest::newRow("case differs") << QStringList{"select a from t", "SELECT a from t"}
                                      << a + "\r\n\r\nSELECT a from t\r\n" << 2;
        // A shorter text that only begins an earlier record is a statement of
        // its own.
        QTest::newRow("beginning of an earlier record")
            << QStringList{"select a from t", "select a"} << a + "\r\n\r\nselect a\r\n" << 2;
        QTest::newRow("first line of an earlier record")
            << QStringList{"select a\nfrom t", "select a"} << "\r\n\r\nselect a\r\nfrom t\r\n\r\n\r\nselect a\r\n" << 2;
        // The tail of the first record reads the same as a complete record of "select 2": two line
        // ends, the text, one line end. Searching the file for those bytes would find it, yet the
        // text must count as new, so records have to be told apart by more than their
        // surroundings.
        QTest::newRow("line after an empty line of a record")
            << QStringList{"select 1\n\nselect 2", "select 2"}
            << "\r\n\r\nselect 1\r\n\r\nselect 2\r\n\r\n\r\nselect 2\r\n" << 2;
        // Trailing spaces are not written, and the stored record matches the
        // text with them.
        QTest::newRow("trailing spaces") << QStringList{"select a from t  ", "select a from t  ", "select a from t"}
                                         << a << 1;
        // An empty text is a record too: two line ends, nothing, and one more make three. The
        // second empty text finds it and adds nothing.
        QTest::newRow("empty text") << QStringList{"", ""} << "\r\n\r\n\r\n" << 1;
        QTest::newRow("empty text after a record") << QStringList{"select a from t", "", ""}
                                                   << a + "\r\n\r\n\r\n" << 2;
    }

    void alreadyPresentRule()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, file);
        const QString path = TestEnvironment::root() + QStringLiteral("/rule/day.log");
        // Whether a text is new depends on what the file holds, so every row starts without one.
        QFile::remove(path);
        int added = 0;
        for (const QString &text : texts)
            added += appendToStatementLog(path, text) ? 1 : 0;
        QCOMPARE(QString::fromUtf8(readAll(path)), file);
        QTEST(added, "added");
    }

    void failingRuns()
    {
        Form1 w;
        // The connection fails: nothing logged, no item.
        fill(w, sqliteProfile(TestEnvironment::root() + QStringLiteral("/no/such/folder/x.db")));
        runText(w, QStringLiteral("select a from t"));
        QCOMPARE(recordingDialogs().messages.size(), 1);
        // The log is written only once the connection is open, so a failed connection does not
        // even create the file.
        QVERIFY(!QFile::exists(todaysLog()));
        QCOMPARE(items(w), QStringList());

        // The statement fails after the connection opened: it is logged.
        recordingDialogs().clear();
        fill(w, sqliteProfile(database_));
        // The database opens, but the table does not exist, so the failure comes from the
        // statement itself.
        runText(w, QStringLiteral("select nothing from missing"));
        QCOMPARE(recordingDialogs().messages.size(), 1);
        QCOMPARE(readAll(todaysLog()), QByteArray("\r\n\r\nselect nothing from missing\r\n"));
        QCOMPARE(items(w), QStringList{QStringLiteral("select nothing from missing")});
    }

    void unwritableLogIsPassedOver()
    {
        // Today's log is a folder: it can be neither read nor written.
        QVERIFY(QDir().mkpath(todaysLog()));
        Form1 w;
        fill(w, sqliteProfile(database_));
        runText(w, QStringLiteral("select 7"));
        // Removed before the comparisons, because a failing one leaves the test at once and the
        // folder would stay in the way of later tests: init() removes a file, not a folder.
        // rmdir() also succeeds only on an empty folder, so nothing was put into it.
        QVERIFY(QDir().rmdir(todaysLog()));
        QCOMPARE(recordingDialogs().messages, QStringList());
        QCOMPARE(w.StatusPanel1->text(), QStringLiteral("Rows: 1"));
        // The list gets its item even though the log could not be written.
        QCOMPARE(items(w), QStringList{QStringLiteral("select 7")});
    }

    void fileNamePerDay()
    {
        // Month and day are padded to two digits, so names sort by date: January 31 gives
        // 20240131, just before 20240201.
        QCOMPARE(statementLogFileName(QDate(2024, 1, 31)), QStringLiteral("20240131.log"));
        QCOMPARE(statementLogFileName(QDate(2024, 2, 1)), QStringLiteral("20240201.log"));
        QVERIFY(statementLogPath(QDate(2024, 2, 1)).startsWith(TestEnvironment::root() + QStringLiteral("/data/")));
    }

private:
    QString database_;
};

VANTREL_TEST_MAIN(StatementLogTest)
#include "tst_statementlog.moc"
