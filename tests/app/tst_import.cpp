// Import File through the real window: both passes, CREATE TABLE, the
// INSERTs, the progress panel, cancelling, failures, and hostile values
// stored exactly on SQLite, MariaDB and the TDS test server.

#include "DbSteps.h"
#include "AwaitTask.h"
#include "DbConnection.h"
#include "DbRecordset.h"
#include "DbRelease.h"
#include "Form1.h"
#include "FormFile.h"
#include "ImportPanel.h"
#include "RecordingDialogs.h"
#include "Relay.h"
#include "StoppedProcess.h"
#include "ResultGrid.h"
#include "TdsTestServer.h"
#include "Settle.h"
#include "TestEnvironment.h"
#include "TestServices.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>


using namespace vantrel;
using namespace vantrel::test;

namespace {

// Writes the bytes unchanged under the test root, replacing what an earlier call left there under
// the same name. The QFile closes when the function returns, so the content is flushed before an
// import opens the path. A file that can't be opened ends the whole run through qFatal, since a
// helper that returns a value can't use QVERIFY.
QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(TestEnvironment::root()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
    return path;
}

// One answer to the file chooser. Tests fill it with brace lists, so the order of the members
// matters: {path, "|", "Members", true, true} sets headers, then create. Members left out keep the
// defaults, so {path} alone means a pipe-delimited file without headers going into the existing
// table t.
struct Choice {
    QString path;
    QString delimiter = QStringLiteral("|");
    QString table = QStringLiteral("t");
    bool headers = false;
    bool create = false;
};

// Types a connection profile into the main window as a user would. It only sets the fields and
// connects to nothing, so a test may change one of them afterwards, as failures() does with the
// database type.
void fill(Form1 &w, const ProfileFields &f)
{
    w.Combo1->setEditText(f.typeText);
    w.Text4->setText(f.userName);
    w.Text5->setText(f.password);
    w.Text8->setText(f.location);
    w.Text9->setText(f.databaseName);
}

// Starts Import File with the chooser filled as given.
void startImport(Form1 &w, const Choice &choice)
{
    // The handler is stored and runs when the chooser opens, possibly after this function has
    // returned, so it captures the choice by value. The cast relies on FormFile being the dialog
    // that opens while this handler is installed.
    recordingDialogs().modalHandler = [choice](QDialog &dialog) {
        auto &f = static_cast<FormFile &>(dialog);
        f.Text2->setText(choice.path);
        f.Text1->setText(choice.delimiter);
        f.Text4->setText(choice.table);
        f.Check2->setChecked(choice.headers);
        f.Check4->setChecked(choice.create);
        // Pressed last, once the fields and check boxes are set, because the click is what makes
        // the form take them over.
        f.Command1->click();
        return int(QDialog::Accepted);
    };
    // Nothing here waits for the import to end. Tests that must act in the middle of one, such as
    // stopping the server or closing the window, call startImport directly and do their own
    // waiting.
    w.MImportFile->trigger();
}

// Runs Import File to its end.
void runImport(Form1 &w, const Choice &choice)
{
    startImport(w, choice);
    // QVERIFY returns from this helper only, not from the test that called it. After a failed
    // settle the caller still runs its next lines, so further failures may follow the first one in
    // the log.
    QVERIFY(settle());
}

// Moves the row set on to its next row.
QList<QStringList> rowsOf(const ProfileFields &fields, const QString &sql)
{
    // Reads through a connection of its own, not the window's, so what it returns is what another
    // session can see of the import's work.
    auto connection = openConnection(fields);
    auto rows = awaitTask(connection->Execute(sql));
    QList<QStringList> result;
    // The state is checked before Eof, so a result that isn't open gives an empty list. Values are
    // compared as text, which is why the expected rows are written as strings even for integer
    // columns.
    while (rows->State() == 1 && !rows->Eof()) {
        QStringList row;
        for (int i = 0; i < rows->fieldCount(); ++i)
            row << rows->text(i);
        result << row;
        test::moveNext(*rows);
    }
    return result;
}

// A count the MariaDB server gives, asked on a connection of its own.
int countOf(const ServerLogin &server, const QString &sql)
{
    // value(0) gives a default when the row or column is absent, so an empty result counts as 0
    // instead of failing on an index.
    return rowsOf(mySqlProfile(server), sql).value(0).value(0).toInt();
}

// Builds lines "1|v", "2|v" and so on, each keyed by its own line number. The tests lean on that:
// if count, distinct count and highest key are equal, the stored rows are exactly the first lines
// of the file. The line numbered bad gets three fields, so numberedLines(5, 1) starts with
// "1|x|extra". The default of -1 matches no line, as counting starts at 1.
QByteArray numberedLines(int count, int bad = -1)
{
    QByteArray bytes;
    for (int i = 1; i <= count; ++i)
        bytes += QByteArray::number(i) + (i == bad ? "|x|extra" : "|v") + "\r\n";
    return bytes;
}

// A cancelled import ends with this same message, so seeing it doesn't prove that the whole file
// went in. Tests that cancel must count the rows as well.
const QString kComplete = QStringLiteral("Import Complete");


} // namespace

// Each test drives Import File through a Form1 of its own and then checks two things: the messages
// the recording dialogs collected, and the rows read back through a separate connection. Slots
// ending in _data supply the rows for the slot of the same name.
class ImportTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each of its data rows, so no
    // messages or database state are meant to carry over from one case to the next.
    void init()
    {
        // Messages left from the previous case would break the comparisons, which check the
        // complete list and not just its last entry.
        recordingDialogs().clear();
        // The tables differ for a reason. t takes two text fields and t3 three, so a line with the
        // wrong number of fields is refused. n refuses by value: its CHECK lets "v" through but
        // not the seven characters of "toolong".
        database_ = makeSqliteFile(QStringLiteral("import.db"),
                                   QStringLiteral("CREATE TABLE t (a TEXT, b TEXT);"
                                                  "CREATE TABLE t3 (a TEXT, b TEXT, c TEXT);"
                                                  "CREATE TABLE n (a INTEGER, b TEXT CHECK (length(b) < 5));"
                                                  "CREATE TABLE \"t😀\" (\"a😀\" TEXT, b TEXT);"));
    }

    void headersAndLines_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("headers");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::newRow("header switch") << QByteArray("a|b\r\n1|x\r\n2|y\r\n") << "|" << "t" << true
                                       << QList<QStringList>{{"1", "x"}, {"2", "y"}};
        // The file also ends without a line break, so the row "2|y" shows that an unterminated
        // last line is still imported.
        QTest::newRow("no header switch") << QByteArray("a|b\r\n1|x\r\n2|y") << "|" << "t" << false
                                          << QList<QStringList>{{"a", "b"}, {"1", "x"}, {"2", "y"}};
        // The third kind of gap is a line of three spaces: a line of blanks is skipped like an
        // empty one and doesn't become a row with one field.
        QTest::newRow("empty and blank lines skipped") << QByteArray("a|b\r\n\r\n1|x\r\n   \r\n2|y\r\n\r\n") << "|"
                                                       << "t" << true << QList<QStringList>{{"1", "x"}, {"2", "y"}};
        // The text after the last delimiter counts as a field even when it's empty, so "1|x|" has
        // three fields and needs the three-column table.
        QTest::newRow("line ending in the delimiter") << QByteArray("1|x|\r\n") << "|" << "t3" << false
                                                      << QList<QStringList>{{"1", "x", ""}};
        // With tab as the delimiter the pipe is ordinary data, so "x|y" must arrive as a single
        // value.
        QTest::newRow("empty delimiter is tab") << QByteArray("1\tx|y\r\n") << "" << "t" << false
                                                << QList<QStringList>{{"1", "x|y"}};
        QTest::newRow("longer delimiter, LF lines") << QByteArray("1<>x\n2<>y\n") << "<>" << "t" << false
                                                    << QList<QStringList>{{"1", "x"}, {"2", "y"}};
        // The byte EB followed by a line end isn't valid UTF-8, and the file has no mark, so the
        // reader has to fall back to one byte per character, where EB is ë.
        QTest::newRow("8-bit file") << QByteArray("1|Zo\xEB\r\n") << "|" << "t" << false
                                    << QList<QStringList>{{"1", "Zoë"}};
        // An empty file is no error when the table exists already: the import completes and stores
        // nothing. Compare createTableOnSqlServer, where the same file is refused because a table
        // has to be made from it.
        QTest::newRow("empty file") << QByteArray() << "|" << "t" << false << QList<QStringList>{};
        // Names beyond the 16-bit range reach the driver whole.
        QTest::newRow("table and column named with an emoji") << QByteArray("a😀|b\r\n1|x\r\n") << "|" << "t😀" << true
                                                               << QList<QStringList>{{"1", "x"}};
        // Saved as "Unicode text": read as UTF-16 by the byte-order mark.
        const QString unicode = QStringLiteral("a|b\r\n1|Zoë 😀\r\n2|y\r\n");
        QByteArray le("\xFF\xFE"), be("\xFE\xFF");
        // The loop goes over UTF-16 units, not characters, so the emoji adds two units and four
        // bytes to each array. Both byte orders come from the same text and must therefore give
        // the same rows.
        for (const QChar c : unicode) {
            le += char(c.unicode() & 0xFF), le += char(c.unicode() >> 8);
            be += char(c.unicode() >> 8), be += char(c.unicode() & 0xFF);
        }
        QTest::newRow("UTF-16 LE") << le << "|" << "t" << true << QList<QStringList>{{"1", "Zoë 😀"}, {"2", "y"}};
        QTest::newRow("UTF-16 BE") << be << "|" << "t" << true << QList<QStringList>{{"1", "Zoë 😀"}, {"2", "y"}};
        // A character of two UTF-16 units whose first unit ends the reader's
        // first 64 KB (the mark included) and whose second starts the next.
        const QString cut = QStringLiteral("1|") + QString(32764, QLatin1Char('x')) + QStringLiteral("😀");
        QByteArray cutLe("\xFF\xFE"), cutBe("\xFE\xFF");
        for (const QChar c : cut + QStringLiteral("\r\n2|y\r\n")) {
            cutLe += char(c.unicode() & 0xFF), cutLe += char(c.unicode() >> 8);
            cutBe += char(c.unicode() >> 8), cutBe += char(c.unicode() & 0xFF);
        }
        // Guards the arithmetic above. The emoji is the pair D83D DE00, so the first unit reads 3D
        // D8 in little-endian order and the second DE 00 in big-endian order. If the prefix
        // changed length, the two cases would still pass but no longer test the cut. The explicit
        // size 2 is needed because the second literal ends in a zero byte.
        QVERIFY(cutLe.mid(65534, 2) == QByteArray("\x3D\xD8") && cutBe.mid(65536, 2) == QByteArray("\xDE\x00", 2));
        // mid(2) drops the leading "1|", leaving the value of the second column.
        const QList<QStringList> cutRows{{"1", cut.mid(2)}, {"2", "y"}};
        QTest::newRow("UTF-16 LE, character cut at 64 KB") << cutLe << "|" << "t" << false << cutRows;
        QTest::newRow("UTF-16 BE, character cut at 64 KB") << cutBe << "|" << "t" << false << cutRows;
        // The mark says UTF-8, whatever bytes follow.
        QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF" "1|Zo\xC3\xAB\r\n2|\xFF\r\n") << "|" << "t" << false
                                    << QList<QStringList>{{"1", "Zoë"}, {"2", "\uFFFD"}};
        // A line end between a lead byte and its follower: not UTF-8.
        QTest::newRow("character cut by a line end") << QByteArray("1|\xC3\r\n\xA9|x\r\n") << "|" << "t" << false
                                                     << QList<QStringList>{{"1", "Ã"}, {"©", "x"}};
    }
    void headersAndLines()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, delimiter);
        QFETCH(QString, table);
        QFETCH(bool, headers);
        QFETCH(QList<QStringList>, rows);
        Form1 w;
        fill(w, sqliteProfile(database_));
        // A query is run first so that the grid has content, and the message box gets some text
        // too. Without this the later checks that the import clears both would pass on a window
        // that was empty from the start.
        w.Text1->setPlainText(QStringLiteral("select 1"));
        w.Command1->click();
        QVERIFY(settle());
        w.Text2->setPlainText(QStringLiteral("old"));
        Choice choice{writeFile(QStringLiteral("in.txt"), file), delimiter, table, headers, false};
        runImport(w, choice);
        QCOMPARE(recordingDialogs().messages, QStringList{kComplete});
        // Ordering by rowid gives the rows in the order they were inserted, so this checks the
        // sequence of the lines as well as their content. The table name goes in unquoted, which
        // SQLite accepts for the emoji name too.
        QCOMPARE(rowsOf(sqliteProfile(database_), QStringLiteral("select * from ") + table + " order by rowid"), rows);
        QVERIFY(w.Frame9->isHidden());
        QCOMPARE(w.Text2->toPlainText(), QString());
        QCOMPARE(w.grid().text(1, 2), QString()); // the grid was cleared
        // An import goes through the same chooser form that holds the export path, and must leave
        // that path empty.
        QCOMPARE(w.fileChooser().exportFilePath(), QString());
    }

    void failures()
    {
        Form1 w;
        fill(w, sqliteProfile(database_));
        // No database type.
        w.Combo1->setEditText(QString());
        runImport(w, {writeFile(QStringLiteral("f.txt"), "1|x\r\n")});
        QCOMPARE(recordingDialogs().messages, QStringList{QStringLiteral("Please Select a database type")});
        // No dialog was opened at all: the missing database type is reported before the chooser
        // would appear.
        QCOMPARE(recordingDialogs().modalCount, 0);

        // No file chosen.
        fill(w, sqliteProfile(database_));
        recordingDialogs().clear();
        // This handler dismisses the chooser, so the menu action is triggered directly below.
        // Going through startImport would replace it with the handler that accepts.
        recordingDialogs().modalHandler = [](QDialog &d) {
            d.reject();
            return int(QDialog::Rejected);
        };
        w.MImportFile->trigger();
        QVERIFY(settle());
        QCOMPARE(recordingDialogs().messages, QStringList{QStringLiteral("Please Select a File  ")});

        // An empty first line fails before any statement runs.
        recordingDialogs().clear();
        // Only an empty line in first place is an error. headersAndLines shows that later empty
        // lines are skipped and that a file with no bytes at all completes.
        runImport(w, {writeFile(QStringLiteral("f.txt"), "\r\n1|x\r\n")});
        QCOMPARE(recordingDialogs().messages, QStringList{QStringLiteral("9\r\nSubscript out of range")});
        QVERIFY(w.Frame9->isHidden());

        // A table name with a space: every INSERT fails.
        recordingDialogs().clear();
        // The name reaches the INSERT without quotes, so "my t" is a syntax error for the
        // database. The message starts with the error number, then a line break and the text.
        runImport(w, {writeFile(QStringLiteral("f.txt"), "1|x\r\n"), "|", "my t"});
        QCOMPARE(recordingDialogs().messages.size(), 1);
        QVERIFY(recordingDialogs().messages[0].startsWith(QStringLiteral("-2147217900\r\n")));
        QCOMPARE(rowsOf(sqliteProfile(database_), "select count(*) from t"), QList<QStringList>{{"0"}});
    }

    // A refused line ends the import there on every engine: the rows of the
    // lines before it are stored exactly once, none of a line after it, and
    // the message has the server's own text and the line's number.
    void failingInsertKeepsTheRowsBefore_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("failingLine");
        QTest::addColumn<QString>("serverText");
        QByteArray refused = numberedLines(3000);
        // The line break in front of 2500 ties the match to the start of a line. The new value has
        // seven characters, too many for the limit of four that the tables of the "refused" cases
        // put on column b.
        refused.replace("\r\n2500|v\r\n", "\r\n2500|toolong\r\n");
        QTest::newRow("sqlite") << "sqlite" << "" << refused << 2500 << "CHECK constraint failed";
        QTest::newRow("sqlite, more values than columns") << "sqlite" << "" << numberedLines(6000, 4321) << 4321
                                                          << "3 values were supplied";
        // With the first line refused nothing may be stored, so this covers the case where the
        // expected count is 0.
        QTest::newRow("sqlite, first line") << "sqlite" << "" << numberedLines(5, 1) << 1 << "3 values were supplied";
        QTest::newRow("sql server") << "tds" << "create table n (a int, b varchar(4))" << refused << 2500
                                    << "String or binary data would be truncated";
        // Three lines are enough to have one accepted, one refused and one that must not be
        // reached. The middle value is 501 characters long, one more than the column takes.
        QTest::newRow("sql server, three lines")
            << "tds" << "create table n (a int, b varchar(500))"
            << QByteArray("1|v\r\n2|" + QByteArray(501, 'x') + "\r\n3|v\r\n") << 2
            << "String or binary data would be truncated";
        QTest::newRow("mariadb, InnoDB") << "mariadb" << "CREATE TABLE n (a INTEGER, b VARCHAR(4)) ENGINE=InnoDB"
                                         << refused << 2500 << "Data too long for column 'b'";
        // A table that cannot roll back: nothing it kept is sent again.
        QTest::newRow("mariadb, MyISAM")
            << "mariadb" << "CREATE TABLE n (a INTEGER, b VARCHAR(20) CHECK (length(b) < 5)) ENGINE=MyISAM" << refused
            << 2500 << "CONSTRAINT `n.b` failed";
        QTest::newRow("postgresql") << "postgresql" << "CREATE TABLE n (a INTEGER, b VARCHAR(4))" << refused << 2500
                                    << "value too long for type character varying(4)";
        QTest::newRow("postgresql, first line") << "postgresql" << "CREATE TABLE n (a INTEGER, b VARCHAR(4))"
                                                << numberedLines(5, 1) << 1 << "more expressions than target columns";
    }
    void failingInsertKeepsTheRowsBefore()
    {
        QFETCH(QString, kind);
        QFETCH(QString, setup);
        QFETCH(QByteArray, file);
        QFETCH(int, failingLine);
        QFETCH(QString, serverText);
        ProfileFields fields = sqliteProfile(database_);
        QString table = QStringLiteral("n");
        // Declared outside the branches because the server has to stay up until the rows are read
        // back at the end of the test.
        std::unique_ptr<TdsTestServer> tds;
        if (kind == QLatin1String("mariadb")) {
            VANTREL_REQUIRE_MARIADB(server);
            fields = mySqlProfile(server);
            runScript(*openConnection(fields), QStringLiteral("DROP TABLE IF EXISTS n;") + setup);
        } else if (kind == QLatin1String("postgresql")) {
            VANTREL_REQUIRE_POSTGRES(server);
            fields = postgresProfile(server);
            runScript(*openConnection(fields), QStringLiteral("DROP TABLE IF EXISTS n;") + setup);
        } else if (kind == QLatin1String("tds")) {
            tds = std::make_unique<TdsTestServer>(setup);
            QVERIFY2(tds->isRunning(), qPrintable(tds->failure()));
            fields = tds->profile(QStringLiteral("SQL"));
        } else if (serverText.contains(QLatin1String("3 values"))) {
            // The SQLite cases that fail on the number of values use the two-column text table t.
            // The expected message tells them apart, so a new case with that text also goes to t.
            table = QStringLiteral("t");
        }
        Form1 w;
        fill(w, fields);
        runImport(w, {writeFile(QStringLiteral("bad.txt"), file), "|", table});
        QCOMPARE(recordingDialogs().messages.size(), 1);
        const QString message = recordingDialogs().messages[0];
        // The message has to be definite: it names the line and carries the server's text, and it
        // must not say that rows may or may not have been stored.
        QVERIFY2(message.contains(serverText) && message.contains(QStringLiteral("line %1").arg(failingLine)) &&
                     !message.contains(QLatin1String("may or may not")),
                 qPrintable(message));
        QVERIFY(w.Frame9->isHidden());
        const int kept = failingLine - 1;
        const auto rows =
            rowsOf(fields, QStringLiteral("select count(*), count(distinct a), coalesce(max(a + 0), 0) from ") + table);
        QCOMPARE(rows, (QList<QStringList>{{QString::number(kept), QString::number(kept), QString::number(kept)}}));
    }

    // One long field among thousands of lines: the arrays stay bounded in
    // bytes, so the import neither runs out of memory nor cuts the field.
    void longFieldAmongManyLines()
    {
        QByteArray file = numberedLines(5000);
        const QByteArray longValue(1000000, 'w');
        file.replace("\r\n3|v\r\n", "\r\n3|" + longValue + "\r\n");
        Form1 w;
        fill(w, sqliteProfile(database_));
        runImport(w, {writeFile(QStringLiteral("long.txt"), file)});
        QCOMPARE(recordingDialogs().messages, QStringList{kComplete});
        // The other 4999 lines hold one character each, so the sum must be 4999 + 1000000 =
        // 1004999. A shortened field or a lost line would change one of the two figures.
        QCOMPARE(rowsOf(sqliteProfile(database_), "select count(*), sum(length(b)) from t"),
                 (QList<QStringList>{{"5000", QString::number(4999 + longValue.size())}}));
        QCOMPARE(rowsOf(sqliteProfile(database_), "select length(b) from t where a = '3'"),
                 (QList<QStringList>{{QString::number(longValue.size())}}));
    }

    void progressPanelAndCancel()
    {
        Form1 w;
        fill(w, sqliteProfile(database_));
        // The window is really shown, since the test compares the panel's geometry with the size
        // of the window.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *label = w.findChild<QLabel *>(QStringLiteral("Label19"));
        auto *cancel = w.findChild<QPushButton *>(QStringLiteral("Command22"));
        QVERIFY(label && cancel);
        QCOMPARE(cancel->text(), QStringLiteral("Cancel Import"));
        // Long enough for the caption to animate several times on a fast machine.
        const QString path = writeFile(QStringLiteral("big.txt"), numberedLines(1000000));

        // Second pass: cancelled once the caption has animated and shows a figure.
        QRect covered;
        QStringList captions;
        QTimer watcher;
        // The timer fires while runImport waits in the event loop, so it observes the import from
        // inside. It ignores ticks while the panel is hidden and records each distinct caption
        // once.
        QObject::connect(&watcher, &QTimer::timeout, &w, [&] {
            if (w.Frame9->isHidden())
                return;
            covered = w.Frame9->geometry();
            if (!captions.contains(label->text()))
                captions << label->text();
            // Both conditions are needed: the percentage text shows that the second pass is under
            // way, and three different captions show that the animation ran.
            if (label->text().contains(QLatin1String("Import is Approximately")) && captions.size() >= 3)
                cancel->click();
        });
        watcher.start(20);
        runImport(w, {path});
        watcher.stop();
        QCOMPARE(recordingDialogs().messages, QStringList{kComplete});
        // The panel has to cover the entire window while the import runs, starting at its top left
        // corner.
        QCOMPARE(covered, QRect(0, 0, w.width(), w.height()));
        QVERIFY2(captions.filter(QRegularExpression("^Importing Data Please Wait\\.\r\nImport is Approximately [0-9]+% Complete$")).size() > 0,
                 qPrintable(captions.join('/')));
        const auto rows = rowsOf(sqliteProfile(database_), "select count(*), max(cast(a as integer)) from t");
        const int count = rows.value(0).value(0).toInt();
        // At least one row proves that the cancel came during the inserts, and fewer than a
        // million that it ended them early.
        QVERIFY2(count > 0 && count < 1000000, qPrintable(QString::number(count)));
        QCOMPARE(rows.value(0).value(1).toInt(), count); // exactly the first lines

        // First pass: the pass ends, then nothing is inserted.
        recordingDialogs().clear();
        // Queued before the import starts, and run once the event loop turns. It then waits for
        // the panel to appear, so the click lands as soon as the import is visible, while the file
        // is still in its first pass.
        QTimer::singleShot(0, &w, [&] {
            QTRY_VERIFY(!w.Frame9->isHidden());
            cancel->click();
        });
        // The same two-field file is aimed at the three-column table. An INSERT that was tried
        // after all would be refused and show a different message, so both checks below would
        // notice it.
        runImport(w, {path, "|", "t3"});
        QCOMPARE(recordingDialogs().messages, QStringList{kComplete});
        QCOMPARE(rowsOf(sqliteProfile(database_), "select count(*) from t3"), QList<QStringList>{{"0"}});
    }

    // A cancel clicked with the mouse stops a long import at once: the
    // lines before it are stored exactly once, the rest not at all.
    void mouseCancelStopsALongImport_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("mariadb") << "mariadb";
    }
    void mouseCancelStopsALongImport()
    {
        QFETCH(QString, kind);
        ProfileFields fields = sqliteProfile(database_);
        if (kind == QLatin1String("mariadb")) {
            VANTREL_REQUIRE_MARIADB(server);
            fields = mySqlProfile(server);
            // SQLite gets its table t from init(). The MariaDB table outlasts a test run, so it's
            // dropped and made anew to start empty.
            runScript(*openConnection(fields), "DROP TABLE IF EXISTS t; CREATE TABLE t (a INTEGER, b VARCHAR(10))");
        }
        Form1 w;
        fill(w, fields);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *cancel = w.findChild<QPushButton *>(QStringLiteral("Command22"));
        auto *panel = w.findChild<ImportPanel *>();
        // One percent of this file is 4000 lines, which the upper bound at the end of the test is
        // based on.
        constexpr int kLines = 400000;
        const QString path = writeFile(QStringLiteral("long.txt"), numberedLines(kLines));
        bool clicked = false;
        int figureAtClick = 0;
        QTimer watcher;
        // The figure is watched where the import keeps it: the label shows
        // it only at Timer2's next tick, which a fast import may not wait for.
        QObject::connect(&watcher, &QTimer::timeout, &w, [&] {
            const QString tag = panel->tag();
            // The check for "%" comes before chopped(1), because the tag is empty until the first
            // figure is set and there would be nothing to chop. Waiting for 20 makes sure that the
            // click comes well after the inserts have begun.
            if (clicked || w.Frame9->isHidden() || !tag.endsWith(QLatin1Char('%')) || tag.chopped(1).toInt() < 20)
                return;
            // Set before the click is sent, so that a tick arriving while the click is being
            // handled returns early and doesn't click again.
            clicked = true;
            figureAtClick = tag.chopped(1).toInt();
            QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
        });
        watcher.start(20);
        runImport(w, {path});
        watcher.stop();
        QVERIFY(clicked);
        QCOMPARE(recordingDialogs().messages, QStringList{kComplete});
        const auto rows = rowsOf(fields, "select count(*), count(distinct a), max(a + 0) from t");
        // For a click at 20% the limit is (20 + 1) * 4000 + 1 = 84001 rows out of 400000.
        const int count = rows.value(0).value(0).toInt();
        // No line after the one the click came at. The tag changes every ten
        // lines, and the line read right after the yield the click came in
        // still goes in: at most one line past the next percent.
        QVERIFY2(count > 0 && count <= (figureAtClick + 1) * (kLines / 100) + 1,
                 qPrintable(QStringLiteral("%1 rows, clicked at %2%").arg(count).arg(figureAtClick)));
        QCOMPARE(rows.value(0), (QStringList{QString::number(count), QString::number(count), QString::number(count)}));
    }

    // An INSERT that waits behind another session's lock while the server
    // stops answering is given up on at its time-out: a message, the window
    // closes, and once the server answers again the call that was left
    // behind ends without harm and stores nothing.
    void aStoppedServerBehindALockWait()
    {
        VANTREL_REQUIRE_MARIADB(server);
        // The import connects through the relay, while the admin connection goes straight to the
        // server. Stopping the relay's process therefore silences the server for the import alone,
        // and the test can still query and unlock.
        Relay relay(server.host, server.port);
        QVERIFY2(relay.isRunning(), qPrintable(relay.failure()));
        // Kept open for the whole test: the table lock belongs to this session and would end with
        // it.
        auto admin = openConnection(mySqlProfile(server));
        runScript(*admin, "DROP TABLE IF EXISTS lk; CREATE TABLE lk (a INTEGER, b VARCHAR(10)) ENGINE=InnoDB");
        awaitTask(admin->Execute("LOCK TABLES lk WRITE"));
        std::optional<StoppedProcess> stopped;
        // Runs on every way out, including the early return of a failed check, so neither a
        // stopped process nor a locked table is left behind. The relay is woken before the unlock.
        // On the normal path both have been done already, and repeating them changes nothing.
        const auto wake = qScopeGuard([&] {
            stopped.reset();
            // The guard runs inside a destructor, where an exception that got out would end the
            // program.
            try {
                awaitTask(admin->Execute("UNLOCK TABLES"));
            } catch (const DbError &) {
                // Already failed: the session's lock goes with its connection.
            }
        });
        Form1 w;
        fill(w, mySqlProfileThrough(server, relay));
        w.show();
        startImport(w, {writeFile(QStringLiteral("lk.txt"), numberedLines(3)), "|", "lk"});
        // Waits until the server itself lists the INSERT as running, so the stop is sure to hit a
        // call that is held by the lock. The second condition leaves out this polling query, whose
        // own text contains "insert into lk" too.
        QTRY_VERIFY_WITH_TIMEOUT(
            countOf(server, "select count(*) from information_schema.processlist where info like '%insert into lk%' "
                    "and info not like '%processlist%'") > 0,
            15000);
        stopped.emplace(relay.processId());
        // The wait is long because the message comes only after the import's own time-out has run
        // out. Exactly one message is expected.
        QTRY_COMPARE_WITH_TIMEOUT(recordingDialogs().messages.size(), 1, 45000);
        QVERIFY2(recordingDialogs().messages[0].contains(QLatin1String("timeout")),
                 qPrintable(recordingDialogs().messages[0]));
        QVERIFY(w.Frame9->isHidden());
        // Closed while the relay is still stopped, so the window has to go without an answer from
        // the server.
        w.close();
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 5000);

        // The server answers again: the call left behind ends into memory
        // that is still its own, and its connection closes, rolling back.
        stopped.reset();
        // Lifting the lock lets the waiting INSERT proceed if the server still holds it, which is
        // the moment when a row could wrongly be kept.
        awaitTask(admin->Execute("UNLOCK TABLES"));
        // Must come before the count: until the connection left behind has been released, its work
        // could still be in progress and a count of 0 would prove little.
        QVERIFY(waitForReleases(30000));
        QCOMPARE(countOf(server, "select count(*) from lk"), 0);
    }

    // A server that stops between two of the import's calls: closing the
    // window ends the import and the window goes, nothing is shown.
    void aServerStoppedBetweenCalls()
    {
        VANTREL_REQUIRE_MARIADB(server);
        // A database of its own lets the watcher find the import's connection in the process list
        // by name. The test's own queries connect with the default profile and so aren't counted.
        const QString database = QStringLiteral("vantrel_import_stop");
        runScript(*openConnection(mySqlProfile(server)),
                  "CREATE DATABASE IF NOT EXISTS vantrel_import_stop; DROP TABLE IF EXISTS vantrel_import_stop.t;"
                  "CREATE TABLE vantrel_import_stop.t (a INTEGER, b VARCHAR(10))");
        Relay relay(server.host, server.port);
        QVERIFY2(relay.isRunning(), qPrintable(relay.failure()));
        Form1 w;
        fill(w, mySqlProfileThrough(server, relay, database));
        w.show();
        auto *panel = w.findChild<ImportPanel *>();
        // Long enough a first pass (no call to the server) to stop it in.
        const QString path = writeFile(QStringLiteral("stop.txt"), numberedLines(3000000));
        std::optional<StoppedProcess> stopped;
        bool inFirstPass = false;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, &w, [&] {
            // The two local checks come first, so the query is sent only while the panel is
            // showing and nothing has been stopped yet. It waits for the import's connection to
            // exist, since a stop before that would test connecting instead.
            if (stopped || w.Frame9->isHidden() ||
                countOf(server, "select count(*) from information_schema.processlist where db = 'vantrel_import_stop'") == 0)
                return;
            stopped.emplace(relay.processId());
            // An empty tag means that no percentage has been set, so the import is still in its
            // first pass, between two calls to the server.
            inFirstPass = panel->tag().isEmpty();
        });
        watcher.start(5);
        startImport(w, {path});
        QTRY_VERIFY_WITH_TIMEOUT(stopped.has_value(), 15000);
        watcher.stop();
        // Checked separately because a stop in the second pass could hit a running INSERT, which
        // isn't the case this test is for.
        QVERIFY(inFirstPass);
        w.close();
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 5000);
        QCOMPARE(recordingDialogs().messages, QStringList());
        // The relay has to run again before the wait below, so that the connection still being
        // closed can get its answer.
        stopped.reset();
        QVERIFY(waitForReleases(30000));
    }

    // Closing the window stops a long import at its next line: the window
    // goes at once, shows nothing, and the rows are the file's first lines,
    // every line handled before the close among them.
    void closingTheWindowStopsALongImport()
    {
        VANTREL_REQUIRE_MARIADB(server);
        const ProfileFields fields = mySqlProfile(server);
        runScript(*openConnection(fields), "DROP TABLE IF EXISTS tc; CREATE TABLE tc (a INTEGER, b VARCHAR(10))");
        Form1 w;
        fill(w, fields);
        w.show();
        auto *panel = w.findChild<ImportPanel *>();
        // One percent is 30000 lines, so closing at 3% leaves most of the file to go and a stop
        // that came late would show in the count.
        constexpr int kLines = 3000000;
        const QString path = writeFile(QStringLiteral("close.txt"), numberedLines(kLines));
        int figureAtClose = 0;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, &w, [&] {
            const int figure = panel->tag().chopped(1).toInt();
            if (figureAtClose || figure < 3)
                return;
            // Remembering the figure also marks the close as done, so later ticks do nothing.
            figureAtClose = figure;
            w.close();
        });
        watcher.start(5);
        startImport(w, {path, "|", "tc"});
        QTRY_VERIFY_WITH_TIMEOUT(figureAtClose > 0, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 5000);
        watcher.stop();
        // The window disappears before the import has necessarily finished winding up. Settling
        // first makes sure that the rows are counted after the last one was stored.
        QVERIFY(settle());
        QCOMPARE(recordingDialogs().messages, QStringList());
        const auto rows = rowsOf(fields, "select count(*), count(distinct a), max(a + 0) from tc");
        const int count = rows.value(0).value(0).toInt();
        // The lower limit checks that lines already handled weren't lost: closed at 3%, at least 3
        // * 30000 - 10 = 89990 rows must be there. The ten allow for the figure changing only
        // every ten lines. The upper limit shows that the import really stopped early.
        QVERIFY2(count >= figureAtClose * (kLines / 100) - 10 && count < kLines,
                 qPrintable(QStringLiteral("%1 rows, closed at %2%").arg(count).arg(figureAtClose)));
        QCOMPARE(rows.value(0), (QStringList{QString::number(count), QString::number(count), QString::number(count)}));
    }

    void percentageOfAThousandLines()
    {
        Form1 w;
        fill(w, sqliteProfile(database_));
        auto *panel = w.findChild<ImportPanel *>();
        QVERIFY(panel);
        // Attached before the import starts, so that the emptying of the tag at the beginning is
        // recorded too.
        QSignalSpy tags(panel, &ImportPanel::tagSet);
        runImport(w, {writeFile(QStringLiteral("k.txt"), numberedLines(1000))});
        QCOMPARE(recordingDialogs().messages, QStringList{kComplete});
        // The sequence has 101 entries: the empty text, "1%" twice, then "2%" up to "99%". "100%"
        // is never set.
        QStringList expected{QString(), QStringLiteral("1%")}; // emptied at the start
        for (int p = 1; p <= 99; ++p)
            expected << QStringLiteral("%1%").arg(p);
        QStringList seen;
        for (const QList<QVariant> &call : tags)
            seen << call.value(0).toString();
        QCOMPARE(seen, expected);
        // RemoveIt turns a number written with an exponent into plain decimals and cuts long
        // digits short: 8.33333333333333E-02 becomes 0.08333, while 1.25E-02 keeps all its digits
        // as 0.0125. Text without an exponent comes back as it was.
        QCOMPARE(w.RemoveIt(QStringLiteral("8.33333333333333E-02")), QStringLiteral("0.08333"));
        QCOMPARE(w.RemoveIt(QStringLiteral("1.25E-02")), QStringLiteral("0.0125"));
        QCOMPARE(w.RemoveIt(QStringLiteral("0.5")), QStringLiteral("0.5"));
    }

    void createTableOnSqlServer()
    {
        VANTREL_START_TDS_SERVER(server, QStringLiteral(""));
        Form1 w;
        fill(w, server.profile(QStringLiteral("SQL")));
        // The first line supplies the column names for CREATE TABLE and isn't stored as a row. The
        // values bring a quote and a letter outside ASCII.
        runImport(w, {writeFile(QStringLiteral("m.txt"), "id|name\r\n7|O'Brien\r\n8|Zoë\r\n"), "|", "Members", true, true});
        QCOMPARE(recordingDialogs().messages, QStringList{kComplete});
        const ProfileFields fields = server.profile(QStringLiteral("SQL"));
        QCOMPARE(rowsOf(fields, "select id, name from Members order by id"),
                 (QList<QStringList>{{"7", "O'Brien"}, {"8", "Zoë"}}));
        // Created again: the database refuses it.
        recordingDialogs().clear();
        // One message means that the import ended at the refused CREATE TABLE and didn't go on to
        // insert into the table that was already there.
        runImport(w, {writeFile(QStringLiteral("m.txt"), "id|name\r\n9|x\r\n"), "|", "Members", true, true});
        QCOMPARE(recordingDialogs().messages.size(), 1);
        QVERIFY(recordingDialogs().messages[0] != kComplete);
        // An empty file: a CREATE TABLE without columns, refused.
        recordingDialogs().clear();
        runImport(w, {writeFile(QStringLiteral("e.txt"), ""), "|", "Empty", false, true});
        QCOMPARE(recordingDialogs().messages.size(), 1);
        QVERIFY(recordingDialogs().messages[0] != kComplete);
        // A name with a space: created (bracketed), every INSERT refused.
        recordingDialogs().clear();
        runImport(w, {writeFile(QStringLiteral("s.txt"), "a|b\r\n1|x\r\n"), "|", "my table", true, true});
        QCOMPARE(recordingDialogs().messages.size(), 1);
        QVERIFY(recordingDialogs().messages[0] != kComplete);
        // The count works only if the table exists, so it proves both halves at once: the CREATE
        // succeeded and no row followed.
        QCOMPARE(rowsOf(fields, "select count(*) from [my table]"), QList<QStringList>{{"0"}});
        // Cancelled in the first pass: the table is still created, nothing inserted.
        recordingDialogs().clear();
        QTimer::singleShot(0, &w, [&] {
            QTRY_VERIFY(!w.Frame9->isHidden());
            w.findChild<QPushButton *>(QStringLiteral("Command22"))->click();
        });
        // The 20000 lines give the first pass enough work for the queued click to arrive before it
        // ends.
        runImport(w, {writeFile(QStringLiteral("c.txt"), "a|b\r\n" + numberedLines(20000)), "|", "cancelled", true, true});
        QCOMPARE(recordingDialogs().messages, QStringList{kComplete});
        // Cancelling doesn't undo or skip the CREATE TABLE: this query would fail if the table
        // were missing.
        QCOMPARE(rowsOf(fields, "select count(*) from cancelled"), QList<QStringList>{{"0"}});
    }

    // The import's own CREATE TABLE on PostgreSQL, names from the file
    // kept whole, and the INSERTs reaching the table it made.
    void createTableOnPostgreSql()
    {
        VANTREL_REQUIRE_POSTGRES(server);
        const ProfileFields fields = postgresProfile(server);
        // Written without quotes, so PostgreSQL folds the name to members, the same table the
        // query further down reads.
        runScript(*openConnection(fields), QStringLiteral("DROP TABLE IF EXISTS Members"));
        Form1 w;
        fill(w, fields);
        // The second heading contains a space and double quotes, so the column can be created only
        // if the import quotes the name and doubles the quotes inside it.
        runImport(w, {writeFile(QStringLiteral("m.txt"), "id|Full \"name\"\r\n7|O'Brien\r\n8|Zoë\r\n"), "|", "Members",
                      true, true});
        QCOMPARE(recordingDialogs().messages, QStringList{kComplete});
        QCOMPARE(rowsOf(fields, "select id, \"Full \"\"name\"\"\" from members order by id"),
                 (QList<QStringList>{{"7", "O'Brien"}, {"8", "Zoë"}}));
        // Created again: the server refuses it and says why.
        recordingDialogs().clear();
        runImport(w, {writeFile(QStringLiteral("m.txt"), "id|x\r\n9|x\r\n"), "|", "Members", true, true});
        QCOMPARE(recordingDialogs().messages.size(), 1);
        QVERIFY2(recordingDialogs().messages[0].contains(QLatin1String("already exists")),
                 qPrintable(recordingDialogs().messages[0]));
    }

    void hostileValuesStoredExactly_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("mariadb") << "mariadb";
        // MariaDB is tested in both modes because a backslash means different things in them.
        // Doubling it is right where it escapes, but would store two of them under
        // NO_BACKSLASH_ESCAPES.
        QTest::newRow("mariadb, no backslash escapes") << "mariadb-nbe";
        QTest::newRow("sql server") << "tds";
        QTest::newRow("postgresql") << "postgresql";
    }
    void hostileValuesStoredExactly()
    {
        QFETCH(QString, kind);
        // Each value would go wrong under some form of careless quoting. For example, "trail\"
        // placed between quotes as it stands makes the backslash escape the closing quote on
        // MariaDB in its default mode. "x''y" must keep both quotes, and the empty string must
        // stay an empty string.
        const QStringList values = {
            "O'Brien", "back\\slash", "trail\\", "\\'", "-- comment", "a; drop table h; --",
            "'); delete from h; --", "Zoë Ωμέγα 日本 😀", "\"quoted\"", "", "x''y", "%_*",
        };
        QByteArray file;
        for (int i = 0; i < values.size(); ++i)
            file += QByteArray::number(i) + "|" + values[i].toUtf8() + "\r\n";
        // The twelve values have the keys 0 to 11, so this line is "12||" and splits into "12" and
        // two empty fields.
        file += QByteArray::number(values.size()) + "||\r\n"; // the delimiter doubled: three fields
        const QString path = writeFile(QStringLiteral("hostile.txt"), file);

        // These outlive the branches below: the test server has to answer until the last query,
        // and the admin connection is needed again to restore the server's mode.
        std::unique_ptr<TdsTestServer> tds;
        ProfileFields fields;
        std::unique_ptr<DbConnection> admin;
        if (kind == QLatin1String("sqlite")) {
            fields = sqliteProfile(makeSqliteFile(QStringLiteral("h.db"), "CREATE TABLE h (a INTEGER, b TEXT);"
                                                                          "CREATE TABLE h3 (a, b, c);"));
        } else if (kind.startsWith(QLatin1String("mariadb"))) {
            VANTREL_REQUIRE_MARIADB(server);
            fields = mySqlProfile(server);
            admin = openConnection(fields);
            runScript(*admin, "DROP TABLE IF EXISTS h; DROP TABLE IF EXISTS h3;"
                              "CREATE TABLE h (a INTEGER, b VARCHAR(500)) CHARACTER SET utf8mb4;"
                              "CREATE TABLE h3 (a INTEGER, b VARCHAR(500), c VARCHAR(500)) CHARACTER SET utf8mb4");
            // A global mode applies to sessions opened afterwards, so it has to be set before the
            // import connects.
            if (kind.endsWith(QLatin1String("nbe")))
                awaitTask(admin->Execute("SET GLOBAL sql_mode = CONCAT(@@GLOBAL.sql_mode, ',NO_BACKSLASH_ESCAPES')"));
        } else if (kind == QLatin1String("postgresql")) {
            VANTREL_REQUIRE_POSTGRES(server);
            fields = postgresProfile(server);
            runScript(*openConnection(fields), "DROP TABLE IF EXISTS h; DROP TABLE IF EXISTS h3;"
                                               "CREATE TABLE h (a INTEGER, b VARCHAR(500));"
                                               "CREATE TABLE h3 (a INTEGER, b VARCHAR(500), c VARCHAR(500))");
        } else {
            tds = std::make_unique<TdsTestServer>(
                QStringLiteral("create table h (a int, b nvarchar(500)); create table h3 (a int, b nvarchar(500), "
                               "c nvarchar(500));"));
            QVERIFY2(tds->isRunning(), qPrintable(tds->failure()));
            fields = tds->profile(QStringLiteral("SQL"));
        }
        Form1 w;
        fill(w, fields);
        runImport(w, {path, "|", "h"});
        // Restored right after the import and before any check, because a failing check returns
        // from the test and would leave the changed mode to later tests.
        if (admin && kind.endsWith(QLatin1String("nbe")))
            awaitTask(admin->Execute("SET GLOBAL sql_mode = REPLACE(@@GLOBAL.sql_mode, 'NO_BACKSLASH_ESCAPES', '')"));
        // The last line has three fields: refused by the two-column table.
        QCOMPARE(recordingDialogs().messages.size(), 1);
        QVERIFY(recordingDialogs().messages[0] != kComplete);
        const auto stored = rowsOf(fields, "select a, b from h order by a");
        // Twelve rows show that the three-field line stored nothing and that no value deleted rows
        // or dropped the table. It also has to come before the loop, which indexes stored by the
        // number of values.
        QCOMPARE(stored.size(), values.size());
        for (int i = 0; i < values.size(); ++i)
            QCOMPARE(stored[i], (QStringList{QString::number(i), values[i]}));

        recordingDialogs().clear();
        runImport(w, {writeFile(QStringLiteral("three.txt"), "1||\\\r\n"), "|", "h3"});
        QCOMPARE(recordingDialogs().messages, QStringList{kComplete});
        QCOMPARE(rowsOf(fields, "select a, b, c from h3"), (QList<QStringList>{{"1", "", "\\"}}));
    }

private:
    // Path of the SQLite file that init() makes before each case. Tests on other engines replace
    // the profile built from it with their own.
    QString database_;
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file, so
// its generated code has to be compiled as part of this one.
VANTREL_TEST_MAIN(ImportTest)
#include "tst_import.moc"
