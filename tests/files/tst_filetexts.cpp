// The rules of the file work without a window: script file text and its
// safe save, the text-file encoding, the export and copy texts on a grid,
// the import's statement texts, RemoveIt and the progress figures.

#include "AppError.h"
#include "AwaitTask.h"
#include "FormFile.h"
#include "ExportRowWriter.h"
#include "GridText.h"
#include "ImportTexts.h"
#include "ResultGrid.h"
#include "ScriptFile.h"
#include "SmallDisk.h"
#include "TestEnvironment.h"
#include "TextFileEncoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/resource.h>

using namespace vantrel;

namespace {

// Only joins the path; no folder is made. Names such as "no/such/folder.sql" therefore point into
// folders that do not exist, which the error checks need.
QString tempPath(const QString &name) { return QDir(TestEnvironment::root()).filePath(name); }

// The marker text keeps a file that cannot be opened apart from an empty one, so a comparison with
// empty bytes does not pass for a missing file.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// Replaces the whole content. A failed check returns from this helper only, while the calling test
// goes on and is marked as failed.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Gives the number of the AppError thrown by action, or 0 if it ends without one, so a call that
// wrongly succeeds fails the comparison. Exceptions of other types pass through.
long errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const AppError &error) {
        return error.number();
    }
    return 0;
}

// The grid of a result of fields id and name with rows (1, Ann), (2, Bob), (3, Cy).
void fillPeople(ResultGrid &grid)
{
    // Cell i goes to row i / 2 and column 2 + i % 2, so "Bob", with i = 5, lands in row 2, column
    // 3. Columns 0 and 1 get no text. Setting the row count again lets copyAndDelete() refill a
    // grid that has lost rows.
    grid.setCols(4);
    grid.setRows(4);
    const QStringList cells = {"id", "name", "1", "Ann", "2", "Bob", "3", "Cy"};
    for (int i = 0; i < cells.size(); ++i)
        grid.setText(i / 2, 2 + i % 2, cells.at(i));
}

} // namespace

// The tests have no common setup and share only the temporary folder, so a test whose result
// depends on a file's earlier content writes or removes that file first. Where a function has a
// _data partner, Qt runs it once for each row.
class FileTextsTest : public QObject {
    Q_OBJECT
private slots:
    void scriptText_data()
    {
        // "box" is the text to save, "file" the bytes expected on disk and "opened" the text read
        // back. The last is not the same as "box": it has lost the outer spaces and gained the
        // line end that saving adds.
        QTest::addColumn<QString>("box");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("opened");
        QTest::newRow("outer spaces go, tabs stay") << "  \tselect 1  " << QByteArray("\tselect 1\r\n")
                                                  << "\tselect 1\n";
        // Trimming leaves nothing, but the line end is still added, so the file holds two bytes.
        QTest::newRow("only spaces") << "     " << QByteArray("\r\n") << "\n";
        // The last space goes, but the line feed before it stays. It becomes CR LF and the added
        // CR LF follows, hence two line ends at the close.
        QTest::newRow("lines as CR LF") << "select 1\nselect 2\n " << QByteArray("select 1\r\nselect 2\r\n\r\n")
                                        << "select 1\nselect 2\n\n";
        QTest::newRow("accents in UTF-8") << "select 'Zoë'" << QByteArray("select 'Zo\xC3\xAB'\r\n")
                                          << "select 'Zoë'\n";
    }
    void scriptText()
    {
        QFETCH(QString, box);
        QFETCH(QByteArray, file);
        QFETCH(QString, opened);
        const QString path = tempPath(QStringLiteral("script.sql"));
        writeBytes(path, QByteArray(4000, 'x')); // a longer old content leaves nothing behind
        saveScriptFile(path, box);
        QCOMPARE(readBytes(path), file);
        // Reading turns CR LF back into a single line feed.
        QCOMPARE(readScriptFile(path), opened);
    }

    void readingOlderFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("byte-order mark dropped") << QByteArray("\xEF\xBB\xBFselect 'Zo\xC3\xAB'") << "select 'Zoë'";
        // The byte EB would have to be followed by two continuation bytes in UTF-8, but a space
        // follows, so the content is taken as Windows-1252: EB is ë, 80 is the euro sign, 93 and
        // 94 are the curly quotes.
        QTest::newRow("Windows-1252") << QByteArray("select 'Zo\xEB \x80 \x93x\x94'") << "select 'Zoë € “x”'";
        // CR LF has to count as one line break. Changing each CR by itself would give an empty
        // line between b and c.
        QTest::newRow("lone CR lines") << QByteArray("a\rb\r\nc") << "a\nb\nc";
    }
    void readingOlderFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const QString path = tempPath(QStringLiteral("old.sql"));
        writeBytes(path, bytes);
        QCOMPARE(readScriptFile(path), text);
    }

    void failedSaveKeepsTheOldScript()
    {
        const QString path = tempPath(QStringLiteral("keep.sql"));
        writeBytes(path, "the old script\r\n");
        // A file size limit stops the write even for root.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        // Only the soft limit is lowered, so the process may raise it again afterwards. The 100000
        // characters do not fit into 1024 bytes, and because SIGXFSZ is ignored the write reports
        // an error where the signal would otherwise end the process.
        small.rlim_cur = 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const long number = errorOf([&] { saveScriptFile(path, QString(100000, QLatin1Char('x'))); });
        // The limit is put back before the result is checked, because a failing QCOMPARE returns
        // at once and would leave the limit in force for the tests that follow.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &old), 0);
        QCOMPARE(number, AppError::FileAccessError);
        QCOMPARE(readBytes(path), QByteArray("the old script\r\n"));
        // The pattern would also show a temporary file left next to the script under a name
        // starting with "keep.sql".
        QCOMPARE(QDir(TestEnvironment::root()).entryList({"keep.sql*"}, QDir::Files), QStringList{"keep.sql"});

        // A missing folder on the way gives PathNotFound, a folder in place of the file
        // FileAccessError, and a missing file in an existing folder FileNotFound.
        QCOMPARE(errorOf([&] { saveScriptFile(tempPath("no/such/folder.sql"), "x"); }), AppError::PathNotFound);
        QCOMPARE(errorOf([&] { saveScriptFile(TestEnvironment::root(), "x"); }), AppError::FileAccessError);
        QCOMPARE(errorOf([&] { readScriptFile(tempPath("absent.sql")); }), AppError::FileNotFound);
        QCOMPARE(errorOf([&] { readScriptFile(TestEnvironment::root()); }), AppError::FileAccessError);
    }

    void exportTexts()
    {
        ResultGrid grid;
        grid.setCols(4);
        grid.setRows(3);
        const QStringList cells = {"id", "name", "1", "Ann", "2", "Bob"};
        for (int i = 0; i < cells.size(); ++i)
            grid.setText(i / 2, 2 + i % 2, cells.at(i));
        // The clipboard form leaves out columns 0 and 1. Each cell is followed by the delimiter,
        // the last one too, and each row by CR LF.
        QCOMPARE(awaitTask(exportText(grid, "|", ExportForm::Clipboard)), QStringLiteral("id|name|\r\n1|Ann|\r\n2|Bob|\r\n"));
        // The file form includes the two empty leading columns, so row 1 becomes "||1|Ann|", and
        // it closes with an extra empty line.
        QCOMPARE(awaitTask(exportText(grid, "|", ExportForm::File)),
                 QStringLiteral("||id|name|\r\n||1|Ann|\r\n||2|Bob|\r\n\r\n"));
        QCOMPARE(awaitTask(exportText(grid, "\t", ExportForm::Clipboard)),
                 QStringLiteral("id\tname\t\r\n1\tAnn\t\r\n2\tBob\t\r\n"));
        QCOMPARE(awaitTask(exportText(grid, "<>", ExportForm::Clipboard)), QStringLiteral("id<>name<>\r\n1<>Ann<>\r\n2<>Bob<>\r\n"));

        // Only the two ends of the whole text lose their spaces; nothing is escaped.
        grid.setText(0, 2, QStringLiteral("  id"));
        grid.setText(1, 3, QStringLiteral(" A|n\r\nn "));
        // These spaces stay although the cell is the last one: the delimiter and the line end come
        // after it, so they are not at the end of the text.
        grid.setText(2, 3, QStringLiteral("Bob  "));
        QCOMPARE(awaitTask(exportText(grid, "|", ExportForm::Clipboard)),
                 QStringLiteral("id|name|\r\n1| A|n\r\nn |\r\n2|Bob  |\r\n"));

        ResultGrid empty; // all cells empty: one line of delimiters per row
        // A new grid has two rows of two empty cells, which gives "||" twice and then the empty
        // line of the file form.
        QCOMPARE(awaitTask(exportText(empty, "|", ExportForm::File)), QStringLiteral("||\r\n||\r\n\r\n"));
    }

    // exportText builds the whole text in memory and writeExportFile streams it; the rows hold
    // cases where the two could drift apart.
    void exportFileWriterMatchesTheText_data()
    {
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QString>("delimiter");
        QTest::newRow("plain") << QStringList{"id", "name", "1", "Ann"} << "|";
        QTest::newRow("spaces at the ends") << QStringList{"  id", "name ", " 1", "Ann  "} << "|";
        // Here the first row consists of spaces only, so what is trimmed from the start of the
        // text reaches across several cells and delimiters, not just into the first cell.
        QTest::newRow("space delimiter") << QStringList{" ", " ", " ", " "} << " ";
        QTest::newRow("all empty") << QStringList{"", "", "", ""} << "|";
        // Characters of two, three and four UTF-8 bytes; the emoji is also a surrogate pair in a
        // QString, so counting characters would give wrong byte lengths.
        QTest::newRow("beyond Latin") << QStringList{"ë", "日本 ", " 😀", "Ω"} << "¦";
    }
    void exportFileWriterMatchesTheText()
    {
        QFETCH(QStringList, cells);
        QFETCH(QString, delimiter);
        ResultGrid grid;
        grid.setCols(4);
        grid.setRows(2);
        for (int i = 0; i < cells.size(); ++i)
            grid.setText(i / 2, 2 + i % 2, cells.at(i));
        const QString path = tempPath(QStringLiteral("streamed.txt"));
        // The writer adds to what is already there, so the old line must still come first.
        writeBytes(path, "before\r\n");
        awaitTask(writeExportFile(grid, delimiter, path));
        QCOMPARE(readBytes(path), "before\r\n" + awaitTask(exportText(grid, delimiter, ExportForm::File)).toUtf8());
    }

    // The rows below the header go out a storage block at a time through a
    // buffer: cells of every short length, cells larger than the buffer and
    // one that nearly fills it, several blocks, a delimiter of any length.
    void exportFileWriterMatchesTheTextOfALargeGrid_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("delimiter");
        QTest::newRow("many blocks") << 2600 << "|";
        QTest::newRow("tab") << 2600 << "\t";
        QTest::newRow("sixteen-byte delimiter") << 2600 << QString(16, u'=');
        // One byte longer than the row above, so the pair tests both sides of a length of sixteen.
        QTest::newRow("seventeen-byte delimiter") << 2600 << QString(17, u'=');
        QTest::newRow("chunks on two threads") << 40000 << "|";
        // Three rows of six cells make 18 delimiters of 300002 bytes each, about 5.4 million
        // bytes, so here the delimiters make up most of the output.
        QTest::newRow("long delimiter") << 3 << "<" + QString(300000, u'-') + ">";
    }
    void exportFileWriterMatchesTheTextOfALargeGrid()
    {
        QFETCH(int, rows);
        QFETCH(QString, delimiter);
        ResultGrid grid;
        grid.setCols(6);
        grid.setRows(rows);
        for (int r = 0; r < rows; ++r) {
            // The length of a cell is (r * 7 + c) % 41: row 3, column 4 gets 25 letters "e". As 7
            // and 41 have no common factor, 41 rows in a row take each column through every length
            // from 0 to 40. Each fifth row adds a two-byte letter, so byte and character counts
            // differ.
            for (int c = 2; c < 6; ++c)
                grid.setText(r, c, QString((r * 7 + c) % 41, QChar(u'a' + c)) + (r % 5 == 0 ? QStringLiteral("é") : QString()));
        }
        grid.setText(1, 3, QString(3 << 19, u'x'));            // larger than the buffer
        // That is 1048573 bytes, three short of 1 MiB, while the cell above has 1572864.
        grid.setText(2, 4, QString((1 << 20) - 3, u'y'));      // nearly fills it
        // Marks the last cell of the grid, so output that is cut short at the end is noticed.
        grid.setText(rows - 1, 5, QStringLiteral("last"));
        const QString path = tempPath(QStringLiteral("large.txt"));
        // The writer appends, so the file of the previous row would otherwise stand in front of
        // this one.
        QFile::remove(path);
        awaitTask(writeExportFile(grid, delimiter, path));
        QCOMPARE(readBytes(path), awaitTask(exportText(grid, delimiter, ExportForm::File)).toUtf8());
    }

    void exportRowsCountedAgainAfterAYieldThatShortensTheGrid()
    {
        ResultGrid grid;
        grid.setCols(3);
        grid.setRows(50000); // thirteen chunks
        for (int r = 0; r < grid.rows(); ++r)
            grid.setText(r, 2, QStringLiteral("row %1").arg(r));
        // Taken from the full grid before any rows go, as the reference for the rows that are
        // written later.
        const QList<QByteArray> lines = awaitTask(exportText(grid, "|", ExportForm::File)).toUtf8().split('\n');
        const QString path = tempPath(QStringLiteral("shortened.txt"));
        QFile::remove(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        int yields = 0;
        // Stands in for the pause in which other code may change the grid. Its first call removes
        // rows 20000 to 49999; later calls do nothing. The lambda is a coroutine and its captures
        // live in the closure, so it has to be a named object that outlasts the awaited task.
        const auto yield = [&]() -> Task<> {
            if (++yields == 1)
                grid.removeRows(20000, grid.rows() - 1);
            co_return;
        };
        // Starts at row 1, so the header line is not in this file. The callback for a failed write
        // fails the test.
        awaitTask(writeDelimitedRows(file, grid, 1, "|", yield, [] { QFAIL("no write may fail"); }, 0));
        file.close();
        // Without at least one call the grid would never have been shortened and the checks below
        // would prove nothing.
        QVERIFY(yields > 0);
        // Rows 1 on, in order, up to some row at or after the new end.
        const QList<QByteArray> written = readBytes(path).split('\n');
        // Rows 1 to 19999 must all be there. They are 19999 lines, and splitting at the last line
        // feed adds an empty piece, which makes 20000.
        QVERIFY(written.size() >= 20000);
        // The size less one is the number of rows written; the empty piece after the last line
        // feed is added to the expected list.
        QCOMPARE(written, lines.mid(1, written.size() - 1) + QList<QByteArray>{""});
    }

    void exportFileOnAFullDiskRaisesTheError()
    {
        VANTREL_REQUIRE_SMALL_DISK(disk, 512);
        ResultGrid grid;
        grid.setCols(4);
        grid.setRows(60000); // several chunks for both writing threads, 3 MB in all
        for (int r = 0; r < grid.rows(); ++r)
            grid.setText(r, 2, QStringLiteral("row %1 of a grid too large for the disk").arg(r));
        const QString path = disk.path() + QStringLiteral("/export.txt");
        // The failure happens while the file is being written but has to reach the awaiting code
        // as an AppError; one that stayed in a writing thread would give 0 here.
        QCOMPARE(errorOf([&] { awaitTask(writeExportFile(grid, "|", path)); }), AppError::FileAccessError);
        // The file the export created is not left behind half-written.
        QVERIFY(!QFileInfo::exists(path));
    }

    void exportFileAppends()
    {
        const QString path = tempPath(QStringLiteral("export.txt"));
        QFile::remove(path);
        appendToExportFile(path, QStringLiteral("||a|\r\n\r\n"));
        appendToExportFile(path, QStringLiteral("||ë|\r\n\r\n"));
        // The second text follows the first directly, without a byte-order mark or an extra
        // separator between them.
        QCOMPARE(readBytes(path), QByteArray("||a|\r\n\r\n||\xC3\xAB|\r\n\r\n"));
        QCOMPARE(errorOf([&] { appendToExportFile(tempPath("none/x.txt"), "x"); }), AppError::PathNotFound);
        QCOMPARE(errorOf([&] { appendToExportFile(TestEnvironment::root(), "x"); }), AppError::FileAccessError);
        ResultGrid grid;
        // The streaming writer has to report a missing folder with the same number as the simple
        // append.
        QCOMPARE(errorOf([&] { awaitTask(writeExportFile(grid, "|", tempPath("none/x.txt"))); }), AppError::PathNotFound);
    }

    // setCurrentCell fixes one corner of the selection and setSelectionEnd the other. Copying and
    // deleting return a refusal text if the selection does not cover complete rows or columns.
    void copyAndDelete()
    {
        ResultGrid grid;
        fillPeople(grid);
        // Rows 1 and 2 across the whole width.
        grid.setCurrentCell(1, 1);
        grid.setSelectionEnd(2, 3);
        // Unlike the export text, a copied row has no delimiter after its last cell. Column 1
        // belongs to the selection but is not copied.
        QCOMPARE(*awaitTask(copySelectedRows(grid, "|")).clipboard, QStringLiteral("1|Ann\r\n2|Bob\r\n"));
        // The same selection ends at row 2 while the grid goes on to row 3, so its columns are not
        // complete.
        QCOMPARE(*awaitTask(copySelectedColumns(grid, "|")).refusal, kCompleteColumnsNeeded);
        // The column name from row 1 down.
        grid.setCurrentCell(1, 3);
        grid.setSelectionEnd(3, 3);
        QCOMPARE(*awaitTask(copySelectedColumns(grid, "|")).clipboard, QStringLiteral("Ann\r\nBob\r\nCy\r\n"));
        // Two columns; then the same dragged from right to left: an empty column range.
        grid.setCurrentCell(1, 2);
        grid.setSelectionEnd(3, 3);
        QCOMPARE(*awaitTask(copySelectedColumns(grid, "|")).clipboard, QStringLiteral("1|Ann\r\n2|Bob\r\n3|Cy\r\n"));
        grid.setCurrentCell(1, 3);
        grid.setSelectionEnd(3, 2);
        // The column range runs from 3 to 2 and holds nothing, but the three rows are still
        // walked, so three bare line ends remain.
        QCOMPARE(*awaitTask(copySelectedColumns(grid, "|")).clipboard, QStringLiteral("\r\n\r\n\r\n"));
        // Selection end above the current row: no rows.
        grid.setCurrentCell(3, 2);
        grid.setSelectionEnd(1, 3);
        // There is no refusal in this case: the clipboard text is present but empty.
        QCOMPARE(*awaitTask(copySelectedRows(grid, "|")).clipboard, QString());
        // Not up to the last column.
        grid.setCurrentCell(1, 2);
        grid.setSelectionEnd(2, 2);
        QCOMPARE(*awaitTask(copySelectedRows(grid, "|")).refusal, kCompleteRowsNeeded);
        QCOMPARE(*awaitTask(deleteSelectedRows(grid)).refusal, kCompleteRowsNeeded);
        // This selection ends at row 2 and column 2, short of both the last row and the last
        // column, so all the calls here refuse it.
        QCOMPARE(*awaitTask(deleteSelectedColumns(grid)).refusal, kCompleteColumnsNeeded);

        grid.setCurrentCell(1, 3);
        grid.setSelectionEnd(3, 3);
        QVERIFY(!awaitTask(deleteSelectedColumns(grid)).refusal);
        // Deleting a column only empties its cells below the header; the number of rows and the
        // name in row 0 stay.
        QCOMPARE(grid.rows(), 4);
        QCOMPARE(grid.text(0, 3), QStringLiteral("name"));
        for (int r = 1; r <= 3; ++r)
            QCOMPARE(grid.text(r, 3), QString());

        // Column 3 was emptied above, so the grid is filled again before the rows are tested.
        fillPeople(grid);
        grid.setCurrentCell(1, 1);
        grid.setSelectionEnd(2, 3);
        QVERIFY(!awaitTask(deleteSelectedRows(grid)).refusal);
        // Deleted rows really go: of four rows the header and the last one are left, and (3, Cy)
        // moves up to row 1.
        QCOMPARE(grid.rows(), 2);
        QCOMPARE(grid.text(1, 2), QStringLiteral("3"));
        QCOMPARE(grid.text(1, 3), QStringLiteral("Cy"));
    }

    void removeIt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plain");
        QTest::newRow("no exponent") << "0.5" << "0.5";
        QTest::newRow("1.25E-02") << "1.25E-02" << "0.0125";
        // The result is shortened as well: fifteen digits come out as 0.08333.
        QTest::newRow("8.33E-02") << "8.33333333333333E-02" << "0.08333";
        // Only a capital E marks an exponent, the letter decimalText writes.
        QTest::newRow("small e is left") << "1.5e-02" << "1.5e-02";
    }
    void removeIt()
    {
        QFETCH(QString, text);
        QFETCH(QString, plain);
        QCOMPARE(removeExponentText(text), plain);
    }

    void decimalTexts()
    {
        // Fifteen significant digits with a two-digit exponent. 0.01 is smaller than 1 / 12 and
        // still stays plain, so the size of the number alone does not choose the form.
        QCOMPARE(decimalText(1.0 / 12), QStringLiteral("8.33333333333333E-02"));
        QCOMPARE(decimalText(0.5), QStringLiteral("0.5"));
        QCOMPARE(decimalText(0.01), QStringLiteral("0.01"));
        QCOMPARE(decimalText(0), QStringLiteral("0"));
        QCOMPARE(decimalText(12.5), QStringLiteral("12.5"));
    }

    void percentagesOfAThousandLines()
    {
        QList<int> series;
        for (long k = 0; k < 1000; k += 10)
            series << importPercentage(k, 1000);
        QList<int> expected{1};
        for (int p = 1; p <= 99; ++p)
            expected << p;
        QCOMPARE(series, expected);
        // 1 / 12 is 8.33 percent, and the fraction is dropped.
        QCOMPARE(importPercentage(1, 12), 8);
    }

    // Each caption is worked out from the one before it: up to three dots are added one by one,
    // then the row starts again without dots.
    void animation()
    {
        const QString w = kImportingCaption;
        QCOMPARE(nextImportCaption(QString(), QString()), w);
        QCOMPARE(nextImportCaption(w, QString()), w + ".");
        QCOMPARE(nextImportCaption(w + "..", "37%"),
                 w + "...\r\nImport is Approximately 37% Complete");
        // Only the first line of the old caption counts. It already has three dots, so they go,
        // and the old percentage is replaced and not kept.
        QCOMPARE(nextImportCaption(w + "...\r\nImport is Approximately 37% Complete", "38%"),
                 w + "\r\nImport is Approximately 38% Complete");
        // A caption that does not belong to the series starts it afresh.
        QCOMPARE(nextImportCaption(QStringLiteral("other"), QString()), w);
    }

    void statementTexts()
    {
        // The names pass through one joined text: splitFields cuts the line, headerText puts
        // ";&&;" after each name and headerNames takes it apart again.
        const QStringList names = headerNames(headerText(splitFields("id|name", "|")));
        QCOMPARE(headerText({"a", "b"}), QStringLiteral("a;&&;b;&&;"));
        QCOMPARE(names, QStringList({"id", "name"}));
        QCOMPARE(createTableStatement("Members", names),
                 QStringLiteral("CREATE TABLE [dbo].[Members] (  [id] varchar (500)  NULL ,  [name] varchar (500)  "
                                "NULL ) ON [PRIMARY] "));
        QCOMPARE(insertColumnList(names), QStringLiteral(" ([id],[name]) "));
        QCOMPARE(insertStatement("Members", insertColumnList(names), literalValues("7|O'Brien", "|", "SQL")),
                 QStringLiteral(" insert into Members  ([id],[name])  values ('7','O''Brien')"));
        // The column list brings its own blank on either side, so leaving it out still gives a
        // valid statement.
        QCOMPARE(insertStatement("Members", QString(), literalValues("7|O'Brien", "|", "SQL")),
                 QStringLiteral(" insert into Members  values ('7','O''Brien')"));
        // The C++ literal is the text a\|, in which the final delimiter opens a second, empty
        // field. MySQL treats a backslash as an escape character, so a single one would swallow
        // the closing quote.
        QCOMPARE(literalValues("a\\|", "|", "MySql"), QStringLiteral("'a\\\\',''"));
        // A name from the file stays one name.
        QCOMPARE(createTableStatement("T]x", {"a]b"}),
                 QStringLiteral("CREATE TABLE [dbo].[T]]x] (  [a]]b] varchar (500)  NULL ) ON [PRIMARY] "));
        // PostgreSQL has no brackets: names from the file in double quotes,
        // the table as the INSERTs write it.
        QCOMPARE(createTableStatement("Members", {"id", "na\"me"}, ImportDialect::PostgreSql),
                 QStringLiteral("CREATE TABLE Members (  \"id\" varchar (500)  NULL ,  \"na\"\"me\" varchar (500)  NULL ) "));
        // Has to quote names just as the CREATE TABLE above does, or the INSERT would name columns
        // the table does not have.
        QCOMPARE(insertColumnList({"id", "na\"me"}, importDialectOf("PostgreSQL")), QStringLiteral(" (\"id\",\"na\"\"me\") "));
        QCOMPARE(importDialectOf("SQL"), ImportDialect::Brackets);
        // A header field that itself contains ";&&;" comes back as two names.
        QCOMPARE(headerNames(headerText({"a;&&;b"})), QStringList({"a", "b"}));
        // An empty header gives no names at all, not one empty name.
        QCOMPARE(headerNames(QString()), QStringList());
    }

    void encoding()
    {
        QVERIFY(isValidUtf8("plain"));
        QVERIFY(isValidUtf8("\xC3\xAB\xF0\x9F\x98\x80"));
        QVERIFY(!isValidUtf8("\xEB"));
        // The two bytes would decode to 2F, a plain slash, which has to be written as one byte.
        QVERIFY(!isValidUtf8("\xC0\xAF")); // overlong
        // Decodes to U+D800, which is half of a UTF-16 pair and not a character of its own.
        QVERIFY(!isValidUtf8("\xED\xA0\x80")); // surrogate
        // The text is written without a byte-order mark.
        QCOMPARE(encodeTextFile(QStringLiteral("ë")), QByteArray("\xC3\xAB"));
    }
};

VANTREL_TEST_MAIN(FileTextsTest)
#include "tst_filetexts.moc"
