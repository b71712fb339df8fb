// The File menu's script and export commands and the result grid's context
// menu through the real window, on a SQLite database.

#include "AwaitTask.h"
#include "DbConnection.h"
#include "DbRecordset.h"
#include "DirectEditModel.h"
#include "Form1.h"
#include "FormFile.h"
#include "GridGestures.h"
#include "RecordingDialogs.h"
#include "ResultGrid.h"
#include "Settle.h"
#include "SmallDisk.h"
#include "TestEnvironment.h"
#include "TestServices.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include <csignal>
#include <sys/resource.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// A name stands for the same file in every test of this program, so tests that depend on a file's
// absence remove it first.
QString tempPath(const QString &name) { return QDir(TestEnvironment::root()).filePath(name); }

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    // An unreadable file gives a marker text instead of an empty array, so a failed comparison
    // tells a missing file from an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// The chooser answers with path (OK), or is cancelled when path is empty.
void chooserAnswers(const QString &path)
{
    // The handler holds its own copy of path and stays in force for each later dialog until
    // another one replaces it, so one call can serve several commands.
    recordingDialogs().modalHandler = [path](QDialog &dialog) {
        if (path.isEmpty()) {
            dialog.reject();
            return int(QDialog::Rejected);
        }
        // The cast is unchecked: it holds only while the dialog that opens is a FormFile. The path
        // must be in the box before the click, because the click is what submits it.
        static_cast<FormFile &>(dialog).Text2->setText(path);
        static_cast<FormFile &>(dialog).Command1->click();
        return int(QDialog::Accepted);
    };
}

// Sets only the type and the location of the profile; user name, password and database name stay
// as the window has them.
void fill(Form1 &w, const ProfileFields &f)
{
    w.Combo1->setEditText(f.typeText);
    w.Text8->setText(f.location);
    w.Check1->setChecked(false);
    w.Check4->setChecked(false);
}

// The lookup goes by object name through the window's whole object tree and gives null for a name
// it does not find, so the text must match exactly.
QAction *action(Form1 &w, const char *name) { return w.findChild<QAction *>(QLatin1String(name)); }

QString clipboardText() { return QGuiApplication::clipboard()->text(); }

} // namespace

// The tests share one pattern: set the chooser's answer, trigger the command, let settle() wait
// for the work to end, then compare files, clipboard and recorded messages. Without the wait a
// check could look at a result that is not there yet.
class FileMenuTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row. The ids 1 to 3
    // and their names are what the expected texts below are built from.
    void init()
    {
        recordingDialogs().clear();
        database_ = makeSqliteFile(QStringLiteral("files.db"),
                                   QStringLiteral("CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT);"
                                                  "INSERT INTO people VALUES (1, 'Ann');"
                                                  "INSERT INTO people VALUES (2, 'Bob');"
                                                  "INSERT INTO people VALUES (3, 'Cy');"));
    }

    void saveAsksOnceAndOpenRoundTrips()
    {
        Form1 w;
        const QString path = tempPath(QStringLiteral("first.sql"));
        QFile::remove(path);
        chooserAnswers(path);
        w.Text1->setPlainText(QStringLiteral("  select 1\nfrom t  "));
        w.FileSave->trigger();
        QVERIFY(settle());
        QCOMPARE(recordingDialogs().modalCount, 1);
        QVERIFY(!w.fileChooser().form().Frame1->isHidden()); // the export panel
        // The blanks around the text are trimmed, each line feed becomes CR LF and one more CR LF
        // ends the file.
        QCOMPARE(readBytes(path), QByteArray("select 1\r\nfrom t\r\n"));

        w.Text1->setPlainText(QStringLiteral("x"));
        w.FileSave->trigger(); // the same file, without asking
        QVERIFY(settle());
        QCOMPARE(recordingDialogs().modalCount, 1);
        // Nothing of the longer first script is left after the "x", so Save replaces the content
        // instead of writing over its start.
        QCOMPARE(readBytes(path), QByteArray("x\r\n"));

        // Open, then Save writes back to the opened file.
        const QString other = tempPath(QStringLiteral("other.sql"));
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The byte EB followed by a quote is not valid UTF-8, so the reader has to take it as a
        // single 8-bit character, "ë". The later Save writes that character as UTF-8, the two
        // bytes C3 AB.
        file.write("select 'Zo\xEB'\r\n"); // an 8-bit file
        file.close();
        chooserAnswers(other);
        w.FileOpen->trigger();
        QVERIFY(settle());
        QCOMPARE(w.Text1->toPlainText(), QStringLiteral("select 'Zoë'\n"));
        // The two added blanks make the text differ from the file. Save trims them from what it
        // writes but not from the query box, where the last check of this test still finds them.
        w.Text1->setPlainText(w.Text1->toPlainText() + QStringLiteral("  "));
        w.FileSave->trigger();
        QVERIFY(settle());
        QCOMPARE(recordingDialogs().modalCount, 2);
        // Each round trip adds one line end.
        QCOMPARE(readBytes(other), QByteArray("select 'Zo\xC3\xAB'\r\n\r\n"));
        QCOMPARE(recordingDialogs().messages, QStringList());

        // Save As shows the import panel; Cancel leaves no script file, so
        // the next Save asks again.
        chooserAnswers(QString());
        w.FileSaveAsSpecify->trigger();
        QVERIFY(settle());
        QVERIFY(!w.fileChooser().form().Frame4->isHidden());
        QCOMPARE(w.fileChooser().selectedFilePath(), QString());
        w.FileSave->trigger();
        QVERIFY(settle());
        // Four choosers so far: the first Save, Open, the cancelled Save As, and this Save, which
        // had no path left and was cancelled too.
        QCOMPARE(recordingDialogs().modalCount, 4);
        QCOMPARE(readBytes(other), QByteArray("select 'Zo\xC3\xAB'\r\n\r\n"));

        // Open without a file, and a file that is not there.
        w.FileOpen->trigger();
        QVERIFY(settle());
        chooserAnswers(tempPath(QStringLiteral("absent.sql")));
        w.FileOpen->trigger();
        QVERIFY(settle());
        // The list is complete: a cancelled Open reports "Invalid File", while the cancelled Save
        // As and Save before it added no message.
        QCOMPARE(recordingDialogs().messages,
                 QStringList({QStringLiteral("Invalid File"),
                              QStringLiteral("53\r\nFile not found: ") + tempPath(QStringLiteral("absent.sql"))}));
        // Neither failed Open touched the script in the query box.
        QCOMPARE(w.Text1->toPlainText(), QStringLiteral("select 'Zoë'\n  "));
    }

    // One script in four encodings; each row must give the same text in the query box and the same
    // bytes when saved.
    void openReadsTheFilesEncoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The emoji lies beyond U+FFFF, so in UTF-16 it takes two units, which a reader that
        // handles only single units would break.
        const QString script = QStringLiteral("select 'Zoë 😀'\r\nfrom t\r\n");
        QByteArray le("\xFF\xFE"), be("\xFE\xFF");
        // The loop runs over UTF-16 units, not characters: the emoji comes as D83D and DE00, which
        // gives 3D D8 00 DE in little-endian order and D8 3D DE 00 in big-endian. Appending byte
        // by byte also keeps the zero bytes that a C string would end at.
        for (const QChar c : script) {
            le += char(c.unicode() & 0xFF), le += char(c.unicode() >> 8);
            be += char(c.unicode() >> 8), be += char(c.unicode() & 0xFF);
        }
        QTest::newRow("UTF-16 LE") << le;
        QTest::newRow("UTF-16 BE") << be;
        QTest::newRow("UTF-8 with mark") << "\xEF\xBB\xBF" + script.toUtf8();
        // With no mark at the start, the reader can tell this row from an 8-bit file only by its
        // content.
        QTest::newRow("UTF-8") << script.toUtf8();
    }
    void openReadsTheFilesEncoding()
    {
        QFETCH(QByteArray, bytes);
        const QString path = tempPath(QStringLiteral("encoded.sql"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        Form1 w;
        chooserAnswers(path);
        w.FileOpen->trigger();
        QVERIFY(settle());
        QCOMPARE(recordingDialogs().messages, QStringList());
        QCOMPARE(w.Text1->toPlainText(), QStringLiteral("select 'Zoë 😀'\nfrom t\n"));
        // Saved back as the program writes its files.
        w.FileSave->trigger();
        QVERIFY(settle());
        // Whatever the encoding read, Save writes UTF-8 without a mark. The text already ends in a
        // line feed, so the added line end leaves an empty last line.
        QCOMPARE(readBytes(path), QStringLiteral("select 'Zoë 😀'\r\nfrom t\r\n\r\n").toUtf8());
    }

    void failedSaveKeepsTheScriptAndSaysSo()
    {
        Form1 w;
        const QString path = tempPath(QStringLiteral("kept.sql"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("select 'old'\r\n");
        file.close();
        chooserAnswers(path);
        w.FileOpen->trigger();
        QVERIFY(settle());
        // 100000 characters are far beyond the 1024 bytes allowed below, so the write must fail
        // part of the way.
        w.Text1->setPlainText(QString(100000, QLatin1Char('x')));

        // A file size limit that root cannot pass either.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        // Only the soft limit goes down. The hard limit stays, so the old value can be set again
        // without special rights.
        small.rlim_cur = 1024;
        // With SIGXFSZ ignored, a write past the limit returns an error to the program; the
        // signal's default action would end the whole test process.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        w.FileSave->trigger();
        QVERIFY(settle());
        // The limit holds for the whole process, so the old one has to be back before other files
        // are written.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &old), 0);
        // The file and the system's reason are named.
        QCOMPARE(recordingDialogs().messages.size(), 1);
        const QString prefix = QStringLiteral("75\r\nPath/File access error: %1: ").arg(path);
        // The system's wording after the prefix is not fixed here; the size check only demands
        // that some reason follows.
        QVERIFY2(recordingDialogs().messages[0].startsWith(prefix) && recordingDialogs().messages[0].size() > prefix.size(),
                 qPrintable(recordingDialogs().messages[0]));
        // The old script is still whole, which would not be so if Save had emptied the file before
        // writing the new text.
        QCOMPARE(readBytes(path), QByteArray("select 'old'\r\n"));

        recordingDialogs().clear();
        chooserAnswers(tempPath(QStringLiteral("missing/folder.sql")));
        w.FileSaveAsSpecify->trigger();
        QVERIFY(settle());
        chooserAnswers(TestEnvironment::root());
        w.FileSaveAsSpecify->trigger();
        QVERIFY(settle());
        // A missing folder gives number 76, a path that is itself a folder gives 75; both end with
        // the system's own reason.
        QCOMPARE(recordingDialogs().messages,
                 QStringList({QStringLiteral("76\r\nPath not found: %1: No such file or directory")
                                  .arg(tempPath(QStringLiteral("missing/folder.sql"))),
                              QStringLiteral("75\r\nPath/File access error: %1: Is a directory").arg(TestEnvironment::root())}));
    }

    void exports()
    {
        Form1 w;
        fill(w, sqliteProfile(database_));
        w.Text1->setPlainText(QStringLiteral("select id, name from people where id <= 2 order by id"));
        w.Command1->click();
        QVERIFY(settle());
        // The grid counts its header row: two people and the header make 3.
        QCOMPARE(w.grid().rows(), 3);

        const QString path = tempPath(QStringLiteral("export.txt"));
        // Export adds to an existing file, so a leftover one would put extra lines before the
        // expected text.
        QFile::remove(path);
        chooserAnswers(path);
        w.ExportData->trigger();
        QVERIFY(settle());
        w.ExportData->trigger();
        QVERIFY(settle());
        // The grid's columns 0 and 1 are empty but are exported with their separators, hence the
        // "||" before each line. An empty line closes each export, and the second one follows the
        // first in the same file.
        const QByteArray once("||id|name|\r\n||1|Ann|\r\n||2|Bob|\r\n\r\n");
        QCOMPARE(readBytes(path), once + once);
        QCOMPARE(recordingDialogs().messages,
                 QStringList({QStringLiteral("Export Complete"), QStringLiteral("Export Complete")}));
        QCOMPARE(w.fileChooser().exportFilePath(), path);

        // Cancel writes nothing and says nothing.
        recordingDialogs().messages.clear();
        chooserAnswers(QString());
        w.ExportData->trigger();
        QVERIFY(settle());
        QCOMPARE(readBytes(path), once + once);
        QCOMPARE(recordingDialogs().messages, QStringList());

        // The clipboard form, "|" until the box changes, then a tab.
        w.ExportClipboard->trigger();
        QVERIFY(settle());
        // Unlike the file, the clipboard gets neither the two empty columns nor the closing empty
        // line.
        QCOMPARE(clipboardText(), QStringLiteral("id|name|\r\n1|Ann|\r\n2|Bob|\r\n"));
        // The box is set directly, without opening the chooser, and both kinds of export take
        // their separator from it. In the file the two empty columns then show as two leading
        // tabs.
        w.fileChooser().form().Text10->setText(QStringLiteral("\t"));
        w.ExportClipboard->trigger();
        QVERIFY(settle());
        QCOMPARE(clipboardText(), QStringLiteral("id\tname\t\r\n1\tAnn\t\r\n2\tBob\t\r\n"));
        const QString tabs = tempPath(QStringLiteral("tabs.txt"));
        QFile::remove(tabs);
        chooserAnswers(tabs);
        w.ExportData->trigger();
        QVERIFY(settle());
        QCOMPARE(readBytes(tabs), QByteArray("\t\tid\tname\t\r\n\t\t1\tAnn\t\r\n\t\t2\tBob\t\r\n\r\n"));
        QCOMPARE(recordingDialogs().messages,
                 QStringList({QStringLiteral("Complete"), QStringLiteral("Complete"), QStringLiteral("Export Complete")}));

        // A file that cannot be written: its error and no "Export Complete".
        recordingDialogs().messages.clear();
        chooserAnswers(tempPath(QStringLiteral("no/such/export.txt")));
        w.ExportData->trigger();
        QVERIFY(settle());
        chooserAnswers(TestEnvironment::root());
        w.ExportData->trigger();
        QVERIFY(settle());
        QCOMPARE(recordingDialogs().messages,
                 QStringList({QStringLiteral("76\r\nPath not found: %1: No such file or directory")
                                  .arg(tempPath(QStringLiteral("no/such/export.txt"))),
                              QStringLiteral("75\r\nPath/File access error: %1: Is a directory").arg(TestEnvironment::root())}));
    }

    // An export that fails half-way (the disk fills) names the file and
    // the reason, and leaves the file as it was before it.
    void failedExportLeavesTheFileAsItWas()
    {
        VANTREL_REQUIRE_SMALL_DISK(disk, 256);
        const QString path = disk.path() + QStringLiteral("/export.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept\r\n");
        file.close();
        Form1 w;
        fill(w, sqliteProfile(database_));
        // The query gives 20000 rows, and with number, text and separators each exported line is
        // about 36 bytes. That makes some 730 KB, more than the disk can take.
        w.Text1->setPlainText(QStringLiteral("with recursive s(i) as (select 1 union all select i + 1 from s "
                                             "where i < 20000) select i, 'some text to fill the disk' from s"));
        w.Command1->click();
        QVERIFY(settle());
        chooserAnswers(path);
        w.ExportData->trigger();
        QVERIFY(settle());
        // A successful export would have put its lines after "kept"; the failed one must take back
        // the part it had already written.
        QCOMPARE(readBytes(path), QByteArray("kept\r\n"));
        QCOMPARE(recordingDialogs().messages,
                 QStringList{QStringLiteral("75\r\nPath/File access error: %1: No space left on device").arg(path)});
    }

    void contextMenuOnTheGrid()
    {
        Form1 w;
        fill(w, sqliteProfile(database_));
        // The window must be on screen, because the mouse events below are aimed at positions in
        // its laid-out headers and cells.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.Text1->setPlainText(QStringLiteral("select id, name from people order by id"));
        w.Command1->click();
        QVERIFY(settle());
        QCOMPARE(w.grid().rows(), 4);
        QTableView *view = w.MSFlexGrid1;
        view->setColumnWidth(0, 40);
        view->setColumnWidth(1, 40);
        // The view's model leaves out the header row that grid() counts, so it has 3 rows where
        // the grid has 4, and model row 0 is grid row 1. The columns have the same numbers in
        // both: 2 is "id", 3 is "name".
        QTRY_COMPARE(view->model()->rowCount(), 3);

        QStringList captions;
        for (QAction *a : w.Rmenu->actions())
            captions << a->text();
        QCOMPARE(captions, QStringList({"Copy Current Cell to Clipboard", "", "Copy Selected Rows to Clipboard",
                                        "Copy Selected Columns to Clipboard", "", "Delete the Selected Rows",
                                        "Delete the Selected Columns"}));
        QCOMPARE(w.UndoMenu->actions().value(0)->text(), QStringLiteral("Undo "));

        QHeaderView *top = view->horizontalHeader();
        QHeaderView *left = view->verticalHeader();

        // A header cell selects its column from row 1 down.
        QTest::mouseClick(top->viewport(), Qt::LeftButton, {}, headerPoint(top, 3));
        action(w, "CopyCurrentColumntoClipboard")->trigger();
        QVERIFY(settle());
        QCOMPARE(clipboardText(), QStringLiteral("Ann\r\nBob\r\nCy\r\n"));
        QTest::mouseClick(top->viewport(), Qt::LeftButton, {}, headerPoint(top, 2));
        action(w, "CopyCurrentColumntoClipboard")->trigger();
        QVERIFY(settle());
        QCOMPARE(clipboardText(), QStringLiteral("1\r\n2\r\n3\r\n"));
        // Column 2 alone is still selected and the last column is 3, so the row copy refuses and
        // only adds a message.
        action(w, "CopySelectRowstoClipboard")->trigger(); // not up to the last column
        QVERIFY(settle());
        QCOMPARE(recordingDialogs().messages,
                 QStringList{QStringLiteral("A complete row(s) must be selected to use this feature")});

        // Two columns dragged across their headers, then right to left.
        drag(top->viewport(), headerPoint(top, 2), headerPoint(top, 3));
        action(w, "CopyCurrentColumntoClipboard")->trigger();
        QVERIFY(settle());
        // Here "|" stands only between cells; the exports also put one after the last cell.
        QCOMPARE(clipboardText(), QStringLiteral("1|Ann\r\n2|Bob\r\n3|Cy\r\n"));
        drag(top->viewport(), headerPoint(top, 3), headerPoint(top, 2));
        action(w, "CopyCurrentColumntoClipboard")->trigger();
        QVERIFY(settle());
        // The direction of the drag matters: from right to left there is still one line for each
        // of the three rows, but no cell text in it.
        QCOMPARE(clipboardText(), QStringLiteral("\r\n\r\n\r\n"));

        // Rows 1 and 2 from the left end of the rows.
        drag(left->viewport(), headerPoint(left, 0), headerPoint(left, 1));
        action(w, "CopySelectRowstoClipboard")->trigger();
        QVERIFY(settle());
        QCOMPARE(clipboardText(), QStringLiteral("1|Ann\r\n2|Bob\r\n"));
        // Only rows 1 and 2 of three are selected, so no column is complete. The message is read
        // with value(1), which gives an empty text, and so a plain failure, if no second message
        // came.
        action(w, "CopyCurrentColumntoClipboard")->trigger();
        QVERIFY(settle());
        QCOMPARE(recordingDialogs().messages.value(1),
                 QStringLiteral("A complete column(s) must be selected to use this feature"));

        // Copy Current Cell copies only the current cell of a larger selection.
        const QRect bob = view->visualRect(view->model()->index(1, 3));
        const QRect cy = view->visualRect(view->model()->index(2, 2));
        drag(view->viewport(), bob.center(), cy.center());
        action(w, "CopyCurrentCellData")->trigger();
        QVERIFY(settle());
        QCOMPARE(clipboardText(), QStringLiteral("Bob"));

        // Delete the Selected Columns empties the data of "name".
        QTest::mouseClick(top->viewport(), Qt::LeftButton, {}, headerPoint(top, 3));
        action(w, "DeleteColumn")->trigger();
        QVERIFY(settle());
        // Deleting a column clears its cells but keeps the column and its caption, whereas
        // deleting rows below takes the rows out of the grid.
        QCOMPARE(contentOf(w.grid()), QList<QStringList>({{"", "", "id", "name"},
                                                          {"", "", "1", ""},
                                                          {"", "", "2", ""},
                                                          {"", "", "3", ""}}));
        // Delete the Selected Rows on rows 1 and 2 leaves row 3 under the header.
        drag(left->viewport(), headerPoint(left, 0), headerPoint(left, 1));
        action(w, "DeleteRow")->trigger();
        QVERIFY(settle());
        QCOMPARE(contentOf(w.grid()), QList<QStringList>({{"", "", "id", "name"}, {"", "", "3", ""}}));
        QCOMPARE(view->model()->rowCount(), 1);
        // Still the two refusals from above: neither deletion reported anything.
        QCOMPARE(recordingDialogs().messages.size(), 2);
        // The exports see the edited grid.
        w.ExportClipboard->trigger();
        QVERIFY(settle());
        // The emptied name keeps its separator, so the row reads "3||" and the columns stay in
        // line.
        QCOMPARE(clipboardText(), QStringLiteral("id|name|\r\n3||\r\n"));
    }

    void undoAfterAnEdit()
    {
        Form1 w;
        fill(w, sqliteProfile(database_));
        // Direct edit has to be on before the run, so that the rows arrive in the editable model
        // instead of the result grid.
        w.DirectEdit->trigger();
        w.Text1->setPlainText(QStringLiteral("select id, name from people order by id"));
        w.Command1->click();
        QVERIFY(settle());
        DirectEditModel *model = w.directEditModel();
        QVERIFY(model);
        w.Option5->click(); // Read/Write
        // This model has no empty leading columns: column 0 is "id" and 1 is "name", where the
        // result grid has them at 2 and 3.
        QVERIFY(model->setData(model->index(0, 1), QStringLiteral("Anne")));
        // The change has to be written before Undo is triggered, or there would be no finished
        // edit to take back.
        QVERIFY(settle());
        w.DataGrid1->setCurrentIndex(model->index(0, 1));
        action(w, "Undo")->trigger();
        QVERIFY(settle());
        QCOMPARE(model->data(model->index(0, 1)).toString(), QStringLiteral("Ann"));
        // A second connection reads the stored row, which shows that Undo changed the database and
        // not just the text in the grid.
        auto check = openConnection(sqliteProfile(database_));
        auto rows = awaitTask(check->Execute(QStringLiteral("select name from people where id = 1")));
        QCOMPARE(rows->text(0), QStringLiteral("Ann"));
        QCOMPARE(recordingDialogs().messages, QStringList());
    }

private:
    QString database_;
};

VANTREL_TEST_MAIN(FileMenuTest)
#include "tst_filemenu.moc"
