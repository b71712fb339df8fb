// The run's sequence without a window: the steps the window is told about,
// in order, and the outcome it maps onto its widgets, against a SQLite file.

#include "AwaitTask.h"
#include "ConnectionStrings.h"
#include "DbConnection.h"
#include "DbError.h"
#include "DirectEditModel.h"
#include "ResultGrid.h"
#include "ResultGridModel.h"
#include "RunSequence.h"
#include "TestEnvironment.h"
#include "TestServices.h"

#include <QFile>

#include <sys/resource.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Names hold a non-ASCII letter, so a wrong conversion to or from UTF-8 shows up in the compared
// text.
const char *kFixture = R"(
CREATE TABLE run_people (id INTEGER PRIMARY KEY, name VARCHAR(40));
INSERT INTO run_people VALUES (1, 'Zoë');
INSERT INTO run_people VALUES (2, 'Kai');
)";

} // namespace

// Qt Test runs each private slot, and calls outcomeAndSteps once for each row that
// outcomeAndSteps_data adds. Because the class is declared in a source file, its moc output has to
// be included after it, at the end.
class RunSequenceTest : public QObject {
    Q_OBJECT
private slots:
    void outcomeAndSteps_data();
    void outcomeAndSteps();
    void memoryThatCannotBeHadEndsTheRun();
};

// The second "clear" in the expected steps comes after the statement has started: a syntax error
// never reaches it, while a statement without rows does.
void RunSequenceTest::outcomeAndSteps_data()
{
    // Column names and types must match the QFETCH calls below, and the values streamed into a row
    // must have exactly these types, hence 2L and 0L for the long columns.
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("selection");
    QTest::addColumn<int>("presentation");
    QTest::addColumn<bool>("directEdit");
    QTest::addColumn<long>("rows");
    QTest::addColumn<long>("failure"); // 0: none
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("shown"); // grid's first data row, the text or the file

    const int grid = int(RunPresentation::Grid), text = int(RunPresentation::PlainText),
              file = int(RunPresentation::File);
    const QString select = QStringLiteral("select id, name from run_people order by id");
    QTest::newRow("grid") << select << "" << grid << false << 2L << 0L << "clear open start clear" << "1|Zoë";
    // A tab follows every value, the last one too, and the header line is not counted in the 2
    // rows.
    QTest::newRow("text") << select << "" << text << false << 2L << 0L << "clear open start clear"
                          << "id\tname\t\r\n1\tZoë\t\r\n2\tKai\t\r\n";
    QTest::newRow("file") << select << "" << file << false << 2L << 0L << "clear open start clear written"
                          << "id,name,\r\n1,Zoë,\r\n2,Kai,\r\n\r\n";
    // The full query would fail at "nonsense", so two rows without a failure prove that only the
    // selection was run.
    QTest::newRow("selection runs") << "nonsense " + select << select << grid << false << 2L << 0L
                                    << "clear open selection start clear" << "1|Zoë";
    QTest::newRow("direct edit") << select << "" << grid << true << 2L << 0L << "clear open edit clear" << "1|Zoë";
    QTest::newRow("syntax error") << "selec 1" << "" << grid << false << 0L << DbError::Syntax
                                  << "clear open start" << "";
    // The outcome carries both the row count and the failure, and the rows of the first statement
    // stay in the grid.
    QTest::newRow("later statement fails after rows") << select + "; select * from no_such_table" << "" << grid
                                                      << false << 2L << DbError::NoSuchTable
                                                      << "clear open start clear" << "1|Zoë";
    QTest::newRow("statement without rows") << "update run_people set name = name where id = 0" << "" << grid << false << 0L << 0L << "clear open start clear" << "";
}

void RunSequenceTest::outcomeAndSteps()
{
    QFETCH(QString, query);
    QFETCH(QString, selection);
    QFETCH(int, presentation);
    QFETCH(bool, directEdit);
    QFETCH(long, rows);
    QFETCH(long, failure);
    QFETCH(QString, steps);
    QFETCH(QString, shown);

    const ProfileFields fields = sqliteProfile(makeSqliteFile(QStringLiteral("run.db"), QString::fromUtf8(kFixture)));
    auto connection = std::make_unique<DbConnection>();
    ConfigureConnection(*connection, fields, ConnectionPurpose::QueryRun);

    ResultGrid resultGrid;
    ResultGridModel model(resultGrid);
    QByteArray text;
    const QString outputFile = TestEnvironment::root() + QStringLiteral("/out.txt");
    // Rows share one output path: a file left by an earlier one must not pass for this run's
    // result.
    QFile::remove(outputFile);

    RunRequest request;
    request.queryText = query;
    request.selection = selection;
    request.onlySelected = !selection.isEmpty();
    request.databaseType = fields.typeText;
    request.directEdit = directEdit;
    request.presentation = RunPresentation(presentation);
    // The request holds plain pointers to the grid and the model, and its callback a reference to
    // text, so all of them have to outlive the run.
    request.grid = &resultGrid;
    request.gridModel = &model;
    // Pieces are gathered as bytes and decoded once at the end, so a character split between two
    // pieces would still be read correctly.
    request.appendText = [&text](QByteArrayView piece) { text.append(piece); };
    request.filePath = outputFile;
    request.delimiter = QStringLiteral(",");

    QStringList seen;
    RunSteps runSteps;
    runSteps.clearResults = [&] { seen << "clear"; };
    runSteps.opened = [&] { seen << "open"; };
    runSteps.selectionRuns = [&] { seen << "selection"; };
    runSteps.statementStarts = [&](bool edit) { seen << (edit ? "edit" : "start"); };
    runSteps.fileWritten = [&]() -> Task<> {
        seen << "written";
        co_return;
    };

    const RunOutcome outcome = awaitTask(runStatement(std::move(connection), request, runSteps));
    // Comparing the joined list catches a missing, an extra and a misplaced step alike.
    QCOMPARE(seen.join(QLatin1Char(' ')), steps);
    QCOMPARE(outcome.rows, rows);
    QCOMPARE(outcome.failure ? outcome.failure->number() : 0L, failure);
    QVERIFY(!outcome.cancelled);
    QCOMPARE(bool(outcome.editModel), directEdit);

    QString content;
    switch (RunPresentation(presentation)) {
    case RunPresentation::Grid:
        // Row 0 is the header and the fields begin at column 2. A new grid has 2 rows and 2
        // columns, so after a syntax error the column test keeps text(1, 3) from raising and the
        // content stays empty.
        if (resultGrid.rows() > 1 && resultGrid.cols() > 3)
            content = resultGrid.text(1, 2) + "|" + resultGrid.text(1, 3);
        break;
    case RunPresentation::PlainText:
        content = QString::fromUtf8(text);
        break;
    case RunPresentation::File: {
        QFile written(outputFile);
        QVERIFY(written.open(QIODevice::ReadOnly));
        content = QString::fromUtf8(written.readAll());
        break;
    }
    }
    QCOMPARE(content, shown);
    if (outcome.editModel)
        QCOMPARE(outcome.editModel->rowCount(), 2);
}

// A result larger than the memory the process may have (its address space
// limited for the test): the run ends with "Out of memory", the rows
// fetched before stay, and the program goes on.
void RunSequenceTest::memoryThatCannotBeHadEndsTheRun()
{
    const ProfileFields fields = sqliteProfile(makeSqliteFile(QStringLiteral("run.db"), QString::fromUtf8(kFixture)));
    auto connection = std::make_unique<DbConnection>();
    ConfigureConnection(*connection, fields, ConnectionPurpose::QueryRun);
    qputenv("VANTREL_RESULT_MEMORY_MB", "100000"); // nothing spills: memory runs out
    ResultGrid resultGrid;
    // The setting is needed only while the grid is constructed; removing it here keeps it from
    // later grids.
    qunsetenv("VANTREL_RESULT_MEMORY_MB");
    ResultGridModel model(resultGrid);
    RunRequest request;
    // Each zero byte becomes two hex digits, so a row holds 1,000,000 characters and all 4000 rows
    // about 4 GB, far above the limit set below.
    request.queryText = QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 4000) "
                                       "select i, hex(zeroblob(500000)) from n");
    request.databaseType = fields.typeText;
    request.presentation = RunPresentation::Grid;
    request.grid = &resultGrid;
    request.gridModel = &model;

    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_AS, &before), 0);
    QFile status(QStringLiteral("/proc/self/status"));
    QVERIFY(status.open(QIODevice::ReadOnly));
    const QByteArray lines = status.readAll();
    const qsizetype at = lines.indexOf("VmSize:");
    QVERIFY(at >= 0);
    // The seven characters of "VmSize:" are skipped and the kB figure turned into bytes: "VmSize:
    // 204800 kB" gives 209715200.
    const rlim_t used = rlim_t(lines.mid(at + 7).trimmed().split(' ').value(0).toLongLong()) * 1024;
    rlimit limited = before;
    // The limit counts address space already in use, so 600 MiB are added to that. Only the soft
    // limit changes, which lets the process raise it again afterwards.
    limited.rlim_cur = used + (rlim_t(600) << 20);
    QCOMPARE(setrlimit(RLIMIT_AS, &limited), 0);
    const RunOutcome outcome = awaitTask(runStatement(std::move(connection), request, {}));
    // Restored before any check, since a failing check returns from the function and would leave
    // the limit on the rest of the program.
    setrlimit(RLIMIT_AS, &before);

    QVERIFY(outcome.failure);
    QCOMPARE(outcome.failure->number(), AppError::OutOfMemory);
    // How many rows fit depends on the process, so only a low bound is checked.
    QVERIFY2(resultGrid.rows() > 10, qPrintable(QString::number(resultGrid.rows())));
    QCOMPARE(resultGrid.text(1, 2), QStringLiteral("1"));
    QCOMPARE(resultGrid.utf8(1, 3).size(), qsizetype(1000000));
}

VANTREL_TEST_MAIN(RunSequenceTest)
#include "tst_runsequence.moc"
