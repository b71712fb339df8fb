// The fetches of a query run (result grid, plain text, output file) and the
// editable grid of direct edit, against SQLite files and the MariaDB test
// server.

#include "AwaitTask.h"
#include "ConnectionStrings.h"
#include "DbConnection.h"
#include "DbRecordset.h"
#include "DirectEditModel.h"
#include "ResultFetch.h"
#include "ResultGrid.h"
#include "ResultGridModel.h"
#include "Settle.h"
#include "TestEnvironment.h"
#include "TestServices.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Each row has its purpose: letters outside ASCII, a NULL, and blanks at both ends of a value that
// must not be trimmed.
const char *kFixture = R"(
CREATE TABLE fetch_people (id INTEGER PRIMARY KEY, name VARCHAR(40), city VARCHAR(40));
INSERT INTO fetch_people VALUES (1, 'Zoë', 'Malmö');
INSERT INTO fetch_people VALUES (2, NULL, 'Oslo');
INSERT INTO fetch_people VALUES (3, 'Kai', ' spaced ');
)";

// Ordered by id, because the tests name rows by their position.
const QString kSelect = QStringLiteral("SELECT id, name, city FROM fetch_people ORDER BY id");
// The ids end at 3, so this gives a row set with columns but without rows.
const QString kNoRows = QStringLiteral("SELECT id, name, city FROM fetch_people WHERE id > 99");
// No row has id 0, so the statement yields no row set and leaves the fixture as it was.
const QString kNoRowSet = QStringLiteral("UPDATE fetch_people SET city = city WHERE id = 0");

// The fixture, fresh, on the backend a test row names.
ProfileFields freshBackend(const QString &kind)
{
    if (kind == QLatin1String("sqlite"))
        return sqliteProfile(makeSqliteFile(QStringLiteral("fetch.db"), QString::fromUtf8(kFixture)));
    // Dereferenced without a check: the caller makes sure that the server is there, which BACKEND
    // does before it calls this function.
    const ProfileFields fields = mySqlProfile(*mariaDb());
    auto connection = openConnection(fields);
    // The server keeps its tables from one test to the next, so the old one goes before the script
    // creates it again.
    awaitTask(connection->Execute(QStringLiteral("DROP TABLE IF EXISTS fetch_people")));
    runScript(*connection, QString::fromUtf8(kFixture));
    return fields;
}

// Reads through a connection of its own, so it shows what the database has stored and not what a
// model under test remembers. The statement has to return at least one row.
QString firstValue(const ProfileFields &fields, const QString &statement)
{
    auto connection = openConnection(fields);
    return awaitTask(connection->Execute(statement))->Fields().Item(0).Value();
}

// Waits for the asynchronous call to end, so the tests can be written as plain steps. The
// connection is only borrowed and must outlive the row set.
std::unique_ptr<DbRecordset> execute(DbConnection &connection, const QString &statement)
{
    return awaitTask(connection.Execute(statement));
}

// A file that cannot be opened gives "<missing>", which a failed comparison shows as something
// other than an empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class ResultFetchTest : public QObject {
    Q_OBJECT
private slots:
    void gridFetch_data();
    void gridFetch();
    void plainText();
    void plainTextArrivesInPieces();
    void outputFile_data();
    void outputFile();
    void outputFileErrors_data();
    void outputFileErrors();
    void cancelKeepsRowsSoFar_data();
    void cancelKeepsRowsSoFar();
    // Borrows the backend rows of gridFetch, so direct edit is tested against both databases as
    // well.
    void directEditReadOnlyAndWriteBack_data() { gridFetch_data(); }
    void directEditReadOnlyAndWriteBack();
    void directEditRefusedWrite_data() { gridFetch_data(); }
    void directEditRefusedWrite();
};

void ResultFetchTest::gridFetch_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("sqlite") << "sqlite";
    QTest::newRow("mariadb") << "mariadb";
}

// A macro, because QFETCH declares "kind" as a local of the test that uses it. The check for the
// server comes before freshBackend(), which relies on it, and the last line has no semicolon so
// that the use can end with one.
#define BACKEND(var)                                                                                    \
    QFETCH(QString, kind);                                                                              \
    if (kind == QLatin1String("mariadb")) {                                                             \
        VANTREL_REQUIRE_MARIADB(server);                                                                \
        Q_UNUSED(server);                                                                               \
    }                                                                                                   \
    const ProfileFields var = freshBackend(kind)

// Runs four fetches into the same grid and model, one after another, because what a fetch leaves
// alone from the run before is part of what is checked.
void ResultFetchTest::gridFetch()
{
    BACKEND(fields);
    auto connection = openConnection(fields);
    ResultGrid grid;
    ResultGridModel model(grid);
    // Watches the model throughout the test and reports inconsistent signals or indexes as test
    // failures.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    grid.setColWidth(0, 1); // as the window narrows them at start
    grid.setColWidth(1, 1);
    int yields = 0;
    // The first member, the question whether to go on, stays empty here, so nothing can cancel.
    // The second is a coroutine that only counts how often the fetch gives way. The lambda lives
    // in control, which outlasts every fetch that uses it.
    const FetchControl control{{}, [&]() -> Task<> {
                                   ++yields;
                                   co_return;
                               }};

    // The header line is not counted: the result is 3 while the grid has 4 rows. The row set is a
    // temporary that lives until the end of the whole statement, and so through the wait.
    QCOMPARE(awaitTask(fetchIntoGrid(*execute(*connection, kSelect), grid, model, false, control)), 3L);
    const QList<QStringList> expected{
        {"", "", "id", "name", "city"},
        {"", "", "1", "Zoë", "Malmö"},
        {"", "", "2", "", "Oslo"},
        {"", "", "3", "Kai", " spaced "},
    };
    QCOMPARE(contentOf(grid), expected);
    // The fetch widens column 0 to 200 and leaves column 1 at the width set above, while the data
    // columns from 2 on have the default.
    QCOMPARE(grid.colWidth(0), 200);
    QCOMPARE(grid.colWidth(1), 1);
    QCOMPARE(grid.colWidth(2), ResultGrid::DefaultColWidth);
    QCOMPARE(yields, 3); // one per row
    // The grid's first row serves the model as its header, so 4 grid rows are 3 model rows.
    QCOMPARE(model.rowCount(), 3); // published at the end, without an event-loop pass
    // Two empty columns come first, so the fields begin at column 2 and the second field, name, is
    // at 3.
    QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("name"));

    // No rows: no header either; the counts of the previous run stay.
    grid.clear();
    QCOMPARE(awaitTask(fetchIntoGrid(*execute(*connection, kNoRows), grid, model, false, control)), 0L);
    // The size is still that of the first run, 3 rows plus the header and 3 fields plus the two
    // leading columns. Only the text is gone.
    QCOMPARE(grid.rows(), 4);
    QCOMPARE(grid.cols(), 5);
    QCOMPARE(grid.text(0, 2), QString());

    // A statement without a row set takes no rows and changes nothing.
    QCOMPARE(awaitTask(fetchIntoGrid(*execute(*connection, kNoRowSet), grid, model, false, control)), 0L);
    QCOMPARE(grid.rows(), 4);

    // The affected-row count: one column, column 2 widened.
    QCOMPARE(awaitTask(fetchIntoGrid(*execute(*connection, QStringLiteral("SELECT 2 AS affected")), grid, model, true, control)),
             1L);
    // This fetch passes true for the flag and shrinks the grid to a header and one row. The
    // expected list is in parentheses because the preprocessor would split it at the commas.
    QCOMPARE(contentOf(grid), (QList<QStringList>{{"", "", "affected"}, {"", "", "2"}}));
    QCOMPARE(grid.colWidth(2), 1500);
    // Two leading columns and the one field.
    QCOMPARE(model.columnCount(), 3);
}

void ResultFetchTest::plainText()
{
    const ProfileFields fields = freshBackend(QStringLiteral("sqlite"));
    auto connection = openConnection(fields);
    // Text from before must be replaced; a fetch that appended would keep it in front.
    QString text = QStringLiteral("left from before");
    QCOMPARE(awaitTask(fetchPlainText(*execute(*connection, kSelect), text, {})), 3L);
    // A tab follows each field, the last one too, and every line ends with CR LF. The NULL name
    // leaves nothing between its tabs.
    QCOMPARE(text, QStringLiteral("id\tname\tcity\t\r\n"
                                  "1\tZoë\tMalmö\t\r\n"
                                  "2\t\tOslo\t\r\n"
                                  "3\tKai\t spaced \t\r\n"));
    // Without rows there is no header line either, and the old text is still cleared.
    QCOMPARE(awaitTask(fetchPlainText(*execute(*connection, kNoRows), text, {})), 0L);
    QCOMPARE(text, QString());
    text = QStringLiteral("x");
    QCOMPARE(awaitTask(fetchPlainText(*execute(*connection, kNoRowSet), text, {})), 0L);
    QCOMPARE(text, QString());
}

void ResultFetchTest::plainTextArrivesInPieces()
{
    // Many rows are handed over in pieces of whole lines while rows are
    // still coming, together the same text as collected whole.
    const QString many = QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "SELECT i, 'name ' || i, CASE WHEN i % 3 = 0 THEN NULL ELSE 'Zoë' END FROM n");
    auto connection = openConnection(freshBackend(QStringLiteral("sqlite")));
    QString whole;
    // The same statement collected into one string is the measure for the pieces below.
    QCOMPARE(awaitTask(fetchPlainText(*execute(*connection, many), whole, {})), 20000L);

    // The row set has a name here, because the callback asks it during the fetch whether rows are
    // left.
    auto rows = execute(*connection, many);
    QStringList pieces;
    bool firstBeforeTheEnd = false;
    const auto append = [&](QByteArrayView piece) {
        // Only the first piece is asked about: if the row set is not at its end by then, the text
        // is not held back until all rows are read.
        if (pieces.isEmpty())
            firstBeforeTheEnd = !rows->Eof();
        // Each piece is decoded on its own. That works because pieces end at a line end and so
        // cannot cut a letter such as ë, which takes two bytes, in half.
        pieces << QString::fromUtf8(piece);
    };
    QCOMPARE(awaitTask(fetchPlainText(*rows, append, {})), 20000L);
    QVERIFY2(pieces.size() > 3, qPrintable(QString::number(pieces.size())));
    QVERIFY(firstBeforeTheEnd);
    for (const QString &piece : pieces)
        QVERIFY(piece.endsWith(QLatin1String("\t\r\n")));
    // Joined in order of arrival, the pieces have neither gaps nor repeated lines, and the header
    // appears once.
    QCOMPARE(pieces.join(QString()), whole);
    // The second column has no alias, so SQLite gives it the text of its expression as a name.
    QVERIFY(whole.startsWith(QLatin1String("i\t'name ' || i\t")));
    // Neither 19999 nor 20000 can be divided by 3 (the remainders are 1 and 2), so both last lines
    // have a name and not the NULL.
    QVERIFY(whole.endsWith(u"19999\tname 19999\tZoë\t\r\n20000\tname 20000\tZoë\t\r\n"));
}

void ResultFetchTest::outputFile_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("delimiter");
    // Expected as bytes and not as text, so the encoding counts: the file is UTF-8 and ë is C3 AB.
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<long>("rows");
    // The delimiter follows every field, also the last, and an empty line closes the block.
    QTest::newRow("comma") << kSelect << ","
                           << QByteArray("id,name,city,\r\n1,Zo\xC3\xAB,Malm\xC3\xB6,\r\n2,,Oslo,\r\n3,Kai, spaced ,\r\n\r\n")
                           << 3L;
    // Spaces at the start of the block go; the last line keeps its
    // delimiter, since the block ends with CR LF.
    QTest::newRow("spaces trimmed at the start only")
        << QStringLiteral("SELECT city AS \"  c\", id FROM fetch_people WHERE id = 3") << " "
        << QByteArray("c id \r\n spaced  3 \r\n\r\n") << 1L;
    // The delimiter is used as a whole string, however many characters it has.
    QTest::newRow("tab, several characters")
        << QStringLiteral("SELECT id FROM fetch_people WHERE id < 3 ORDER BY id") << "\t|"
        << QByteArray("id\t|\r\n1\t|\r\n2\t|\r\n\r\n") << 2L;
    // Without rows the header is left out, but the empty line that closes a block is still
    // written.
    QTest::newRow("no rows") << kNoRows << "," << QByteArray("\r\n") << 0L;
    QTest::newRow("no row set") << kNoRowSet << "," << QByteArray("\r\n") << 0L;
}

void ResultFetchTest::outputFile()
{
    QFETCH(QString, statement);
    QFETCH(QString, delimiter);
    QFETCH(QByteArray, block);
    QFETCH(long, rows);
    auto connection = openConnection(freshBackend(QStringLiteral("sqlite")));
    const QString path = QDir(TestEnvironment::root()).filePath(QStringLiteral("out/export.txt"));
    // The folder has to exist beforehand, since fetchToFile() reports a missing one as an error
    // and does not create it.
    QDir().mkpath(QFileInfo(path).path());
    // All rows of the table use the same path, so a file from the row before would spoil the test
    // of the first block.
    QFile::remove(path);

    // The first run creates the file, the second appends a second block.
    QCOMPARE(awaitTask(fetchToFile(*execute(*connection, statement), path, delimiter, {})), rows);
    QCOMPARE(readAll(path), block);
    QCOMPARE(awaitTask(fetchToFile(*execute(*connection, statement), path, delimiter, {})), rows);
    // The second run writes its header again, so the file holds two equal blocks.
    QCOMPARE(readAll(path), block + block);
}

void ResultFetchTest::outputFileErrors_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<long>("number");
    QTest::addColumn<QString>("description");
    const QString root = TestEnvironment::root();
    const QString missing = root + QStringLiteral("/no/such/folder/out.txt");
    // With no path there is no file to name, so the description ends after the general text.
    QTest::newRow("empty path (chooser cancelled)") << QString() << FileAccessError
                                                    << QStringLiteral("Path/File access error");
    // The folder is missing and not just the file, which has its own number. The description names
    // the path and adds the reason given by the system.
    QTest::newRow("missing folder") << missing << PathNotFound
                                    << QStringLiteral("Path not found: %1: No such file or directory").arg(missing);
    // A folder exists but cannot be opened for writing as a file, so this counts as an access
    // error.
    QTest::newRow("a folder") << root << FileAccessError
                              << QStringLiteral("Path/File access error: %1: Is a directory").arg(root);
}

void ResultFetchTest::outputFileErrors()
{
    QFETCH(QString, path);
    QFETCH(long, number);
    QFETCH(QString, description);
    auto connection = openConnection(freshBackend(QStringLiteral("sqlite")));
    auto rows = execute(*connection, kSelect);
    QCOMPARE(errorNumberOf([&] { awaitTask(fetchToFile(*rows, path, QStringLiteral(","), {})); }), number);
    // Nothing was taken: the bad path fails before the first row is read.
    QCOMPARE(rows->Fields().Item(0).Value(), QStringLiteral("1"));
    // The failed attempt must not have created any part of the missing path.
    QVERIFY(!QFileInfo::exists(TestEnvironment::root() + QStringLiteral("/no")));
    try {
        // Run a second time on the same row set to get at the exception itself, as the first check
        // yields only its number.
        awaitTask(fetchToFile(*rows, path, QStringLiteral(","), {}));
        QFAIL("no error raised");
    } catch (const AppError &error) {
        QCOMPARE(error.description(), description);
    }
}

void ResultFetchTest::cancelKeepsRowsSoFar_data()
{
    QTest::addColumn<QString>("fetch");
    QTest::newRow("grid") << "grid";
    QTest::newRow("plain text") << "text";
    QTest::newRow("output file") << "file";
}

void ResultFetchTest::cancelKeepsRowsSoFar()
{
    QFETCH(QString, fetch);
    auto connection = openConnection(freshBackend(QStringLiteral("sqlite")));
    auto rows = execute(*connection, kSelect);
    // Cancel is clicked while the second row is taken: the fetch sees it
    // before the third.
    int checks = 0;
    // True for the first and second call and false for the third, so exactly two rows are let
    // through.
    const FetchControl control{[&] { return ++checks <= 2; }, []() -> Task<> { co_return; }};

    if (fetch == QLatin1String("grid")) {
        ResultGrid grid;
        ResultGridModel model(grid);
        QCOMPARE(awaitTask(fetchIntoGrid(*rows, grid, model, false, control)), 2L);
        // The header and the two rows taken before the cancel; the grid is not left with room for
        // the third.
        QCOMPARE(grid.rows(), 3);
        // The name in the second row is NULL and reads as empty. The next check, on Oslo, shows
        // that the row itself did arrive.
        QCOMPARE(grid.text(2, 3), QString());
        QCOMPARE(grid.text(2, 4), QStringLiteral("Oslo"));
    } else if (fetch == QLatin1String("text")) {
        QString text;
        QCOMPARE(awaitTask(fetchPlainText(*rows, text, control)), 2L);
        QCOMPARE(text, QStringLiteral("id\tname\tcity\t\r\n1\tZoë\tMalmö\t\r\n2\t\tOslo\t\r\n"));
    } else {
        const QString path = QDir(TestEnvironment::root()).filePath(QStringLiteral("cancelled.txt"));
        QFile::remove(path);
        // A cancelled file is still closed with the empty line, so a later block appended to it
        // starts cleanly.
        QCOMPARE(awaitTask(fetchToFile(*rows, path, QStringLiteral(";"), control)), 2L);
        QCOMPARE(readAll(path), QByteArray("id;name;city;\r\n1;Zo\xC3\xAB;Malm\xC3\xB6;\r\n2;;Oslo;\r\n\r\n"));
    }
    // The question is asked once before each row: two calls for the rows taken and one that stops
    // the fetch.
    QCOMPARE(checks, 3);
    QCOMPARE(rows->Fields().Item(0).Value(), QStringLiteral("3")); // the third row was not taken
}

void ResultFetchTest::directEditReadOnlyAndWriteBack()
{
    BACKEND(fields);
    // The model is used after the block below has ended, so its owner is declared out here. The
    // plain pointer only shortens the calls.
    DirectEditModel *model = nullptr;
    std::unique_ptr<DirectEditModel> owner;
    {
        // The model keeps the row set and its connection after the run ends.
        auto connection = openConnection(fields);
        auto rows = std::make_unique<DbRecordset>();
        // Set before Open(), so that it applies to the row set being opened.
        rows->CursorLocation = DbRecordset::UseClient;
        awaitTask(rows->Open(kSelect, *connection, 2, 3));
        // Both are moved into the model, which then owns the row set and the connection it was
        // opened on. The locals are empty after this.
        owner = std::make_unique<DirectEditModel>(std::move(rows), std::move(connection));
        model = owner.get();
    }
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model->rowCount(), 3);
    // Unlike the result grid there are no leading empty columns, so field 0 is column 0.
    QCOMPARE(model->columnCount(), 3);
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("city"));
    QCOMPARE(model->data(model->index(0, 1)).toString(), QStringLiteral("Zoë"));
    QCOMPARE(model->data(model->index(1, 1)).toString(), QString()); // NULL

    const QModelIndex nullName = model->index(1, 1);
    // A new model is read-only. The flags tell the view so, and setData() refuses on its own
    // account too, for callers that do not ask for the flags.
    QVERIFY(model->isReadOnly());
    QVERIFY(!(model->flags(nullName) & Qt::ItemIsEditable));
    QVERIFY(!model->setData(nullName, QStringLiteral("Nils")));

    model->setReadOnly(false);
    QVERIFY(model->flags(nullName) & Qt::ItemIsEditable);
    // The spy is created after the switch to writing, so it counts only the signals of edits.
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    // True means that the edit was accepted, not that it is stored. The write runs later, and
    // settle() waits for it before anything is compared.
    QVERIFY(model->setData(nullName, QStringLiteral("Nils")));
    QVERIFY(settle());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model->data(nullName).toString(), QStringLiteral("Nils"));
    QVERIFY(model->setData(model->index(2, 2), QStringLiteral("Bergen")));
    QVERIFY(settle());
    // Read over a separate connection, so both edits are shown to be in the database and not only
    // in the model.
    QCOMPARE(firstValue(fields, QStringLiteral("SELECT name FROM fetch_people WHERE id = 2")), QStringLiteral("Nils"));
    QCOMPARE(firstValue(fields, QStringLiteral("SELECT city FROM fetch_people WHERE id = 3")), QStringLiteral("Bergen"));

    // Switching back must close the same cell that could be edited a moment ago.
    model->setReadOnly(true);
    QVERIFY(!model->setData(nullName, QStringLiteral("again")));
    QCOMPARE(firstValue(fields, QStringLiteral("SELECT name FROM fetch_people WHERE id = 2")), QStringLiteral("Nils"));
}

void ResultFetchTest::directEditRefusedWrite()
{
    BACKEND(fields);
    auto connection = openConnection(fields);
    auto rows = std::make_unique<DbRecordset>();
    rows->CursorLocation = DbRecordset::UseClient;
    awaitTask(rows->Open(kSelect, *connection, 2, 3));
    DirectEditModel model(std::move(rows), std::move(connection));
    model.setReadOnly(false);
    // The refusal arrives as a signal, because the write is still to come when setData() returns.
    // Its arguments are the error number and the text.
    QSignalSpy failed(&model, &DirectEditModel::writeFailed);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // Someone else changed the row since it was read: the edit finds no row.
    execute(*openConnection(fields), QStringLiteral("UPDATE fetch_people SET name = 'Someone else' WHERE id = 3"));
    // Row 2, column 1 is the name of id 3, which this model read as Kai. The id is unchanged in
    // the database, so finding no row means that the old name is part of the search as well.
    const QModelIndex kai = model.index(2, 1);
    QVERIFY(model.setData(kai, QStringLiteral("Mine"))); // taken; the write runs as work
    QVERIFY(settle());
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).value<long>(), DbError::RowNotFoundForUpdate);
    QVERIFY(!failed.at(0).at(1).toString().isEmpty());
    QCOMPARE(changed.count(), 1); // the view shows the stored value again
    // The cell goes back to the value the model had read, Kai, and not to the newer one in the
    // database, which the next check finds untouched.
    QCOMPARE(model.data(kai).toString(), QStringLiteral("Kai"));
    QCOMPARE(firstValue(fields, QStringLiteral("SELECT name FROM fetch_people WHERE id = 3")),
             QStringLiteral("Someone else"));

    // The database refuses the value itself: a key that exists already.
    QVERIFY(model.setData(model.index(0, 0), QStringLiteral("2")));
    // The edit would turn id 1 into 2, which the second row already has, so the primary key makes
    // the database reject it.
    QVERIFY(settle());
    // The spy still holds the first failure, so this one makes two.
    QCOMPARE(failed.count(), 2);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("1"));
    // The row has kept its old key in the database, in line with what the model shows.
    QCOMPARE(firstValue(fields, QStringLiteral("SELECT count(*) FROM fetch_people WHERE id = 1")), QStringLiteral("1"));
}

VANTREL_TEST_MAIN(ResultFetchTest)
#include "tst_resultfetch.moc"
