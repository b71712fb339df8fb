// The result grid's cells, counts, widths and selection, and the table model
// that shows it in a view.

#include "DbError.h"
#include "ResultGrid.h"
#include "ResultGridModel.h"
#include "SpillFiles.h"
#include "TestEnvironment.h"
#include "TestServices.h"

#include <QAbstractItemModelTester>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTableView>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Fills rows 1..n of a grid the way a fetch does: one row after the other.
void appendRows(ResultGrid &grid, int first, int count, int fields)
{
    grid.setCols(fields + 2);
    for (int r = first; r < first + count; ++r) {
        grid.setRows(r + 1);
        for (int k = 0; k < fields; ++k)
            grid.setText(r, k + 2, QStringLiteral("r%1c%2").arg(r).arg(k));
    }
}

// The cells as the exports read them: block by block.
QList<QStringList> blockContentOf(const ResultGrid &grid)
{
    QList<QStringList> rows(grid.rows(), QStringList(grid.cols()));
    for (int c = 0; c < grid.cols(); ++c) {
        for (int r = 0; r < grid.rows(); r += ResultGrid::kBlockRows) {
            const ResultGrid::CellBlock block = grid.cellBlock(c, r);
            for (int i = r; i < std::min(grid.rows(), r + ResultGrid::kBlockRows); ++i)
                rows[i][c] = QString::fromUtf8(block.cell(i));
        }
    }
    return rows;
}

} // namespace

class ResultGridTest : public QObject {
    Q_OBJECT
private slots:
    void newGridAndAddressing();
    void clearEmptiesCellsOnly();
    void editsMatchAPlainTable_data();
    void editsMatchAPlainTable();
    void spillFileGoesWithTheResult();
    void spillFileGoesWhenTheProgramIsKilled();
    void outOfRangeRaises_data();
    void outOfRangeRaises();
    void currentCellAndSelection();
    void storageStaysNearTheTextSize();

    void modelShowsRowZeroAsHeader();
    void modelPublishesGrowthInBatches();
    void modelFollowsRemovalsAndClear();
    void modelReportsColumnWidths();
};

void ResultGridTest::newGridAndAddressing()
{
    ResultGrid grid;
    QCOMPARE(grid.rows(), 2);
    QCOMPARE(grid.cols(), 2);
    QCOMPARE(grid.colWidth(0), 1200);
    grid.setCols(5);
    grid.setRows(3);
    QCOMPARE(grid.colWidth(4), 1200);
    grid.setText(0, 2, u"id");
    grid.setText(2, 4, u"Zoë");
    QCOMPARE(grid.text(0, 2), QStringLiteral("id"));
    QCOMPARE(grid.text(2, 4), QStringLiteral("Zoë"));
    QCOMPARE(grid.text(1, 4), QString()); // never written
    QCOMPARE(grid.text(2, 3), QString());

    // Fewer rows or columns drop what lies beyond; growing again shows it empty.
    grid.setRows(2);
    grid.setCols(3);
    grid.setRows(3);
    grid.setCols(5);
    QCOMPARE(grid.text(2, 4), QString());
    QCOMPARE(grid.text(0, 2), QStringLiteral("id"));
}

void ResultGridTest::clearEmptiesCellsOnly()
{
    ResultGrid grid;
    appendRows(grid, 0, 5, 3);
    grid.setColWidth(0, 200);
    grid.setColWidth(2, 1500);
    grid.clear();
    QCOMPARE(grid.rows(), 5);
    QCOMPARE(grid.cols(), 5);
    QCOMPARE(grid.colWidth(0), 200);
    QCOMPARE(grid.colWidth(2), 1500);
    QCOMPARE(grid.colWidth(3), 1200);
    for (const QStringList &row : contentOf(grid))
        QCOMPARE(row.join(QString()), QString());
    // The grid fills again from the top after a clear.
    grid.setText(1, 2, u"again");
    QCOMPARE(grid.text(1, 2), QStringLiteral("again"));
    QCOMPARE(grid.text(2, 2), QString());
}

// A long seeded series of writes, overwrites, removals and count changes
// over several storage blocks, checked against a plain table after each step.
// The same series of edits on a grid in memory and on one whose full
// blocks all go to its spill file.
void ResultGridTest::editsMatchAPlainTable_data()
{
    QTest::addColumn<QByteArray>("budgetMb");
    QTest::newRow("in memory") << QByteArray("4096");
    QTest::newRow("spilled") << QByteArray("0");
}

void ResultGridTest::editsMatchAPlainTable()
{
    QFETCH(QByteArray, budgetMb);
    qputenv("VANTREL_RESULT_MEMORY_MB", budgetMb);
    QRandomGenerator random(20240611);
    ResultGrid grid;
    qunsetenv("VANTREL_RESULT_MEMORY_MB");
    grid.setCols(4);
    grid.setRows(1);
    QList<QStringList> expected{QStringList(4)};

    auto randomText = [&] {
        const int length = int(random.bounded(4)) == 0 ? 0 : int(random.bounded(1, 40));
        static const QStringList characters = {"a", "b", "c", "x", "y", "z", "é", "€", " ", "😀"};
        QString text;
        for (int i = 0; i < length; ++i)
            text += characters[random.bounded(int(characters.size()))];
        return text;
    };

    for (int step = 0; step < 12000; ++step) {
        const int op = int(random.bounded(100));
        if (op < 55) { // append a row, as a fetch does
            const int r = grid.rows();
            grid.setRows(r + 1);
            expected << QStringList(4);
            for (int c = 0; c < 4; ++c) {
                const QString text = randomText();
                grid.setText(r, c, text);
                expected[r][c] = text;
            }
        } else if (op < 83) { // overwrite any cell
            const int r = int(random.bounded(grid.rows()));
            const int c = int(random.bounded(4));
            const QString text = randomText();
            grid.setText(r, c, text);
            expected[r][c] = text;
        } else if (op < 90) { // copy one cell onto another of the same column
            const int from = int(random.bounded(grid.rows()));
            const int to = int(random.bounded(grid.rows()));
            const int c = int(random.bounded(4));
            grid.setUtf8(to, c, grid.utf8(from, c)); // the source lies in the same storage
            expected[to][c] = expected[from][c];
        } else if (op < 94 && grid.rows() > 1) {
            const int r = int(random.bounded(grid.rows()));
            grid.removeRow(r);
            expected.removeAt(r);
        } else if (op < 95 && grid.rows() > 1) { // a range of rows, at times across a block's end
            const int first = int(random.bounded(grid.rows() - 1));
            const int last = std::min(grid.rows() - 2, first + int(random.bounded(40)));
            grid.removeRows(first, last);
            expected.remove(first, last - first + 1);
        } else if (op < 98) { // empty a rectangle of up to a few thousand rows
            const int top = int(random.bounded(grid.rows()));
            const int bottom = std::min(grid.rows() - 1, top + int(random.bounded(3000)));
            const int left = int(random.bounded(4));
            const int right = left + int(random.bounded(4 - left));
            grid.clearCells(top, bottom, left, right);
            for (int r = top; r <= bottom; ++r) {
                for (int c = left; c <= right; ++c)
                    expected[r][c].clear();
            }
        } else if (grid.rows() > 1) {
            const int rows = std::max(1, grid.rows() - int(random.bounded(1, 5)));
            grid.setRows(rows);
            expected.resize(rows);
        }
        if (step % 500 == 0 || step == 11999) {
            QCOMPARE(contentOf(grid), expected);
            QCOMPARE(blockContentOf(grid), expected);
        }
    }
    QVERIFY2(grid.rows() > 2048, "the series should reach past two storage blocks");
    QCOMPARE(grid.spilled(), budgetMb == "0");
}

void ResultGridTest::spillFileGoesWithTheResult()
{
    qputenv("VANTREL_RESULT_MEMORY_MB", "0");
    auto grid = std::make_unique<ResultGrid>();
    qunsetenv("VANTREL_RESULT_MEMORY_MB");
    QCOMPARE(openSpillFiles(), 0);
    appendRows(*grid, 1, 5000, 3);
    QVERIFY(grid->spilled());
    QCOMPARE(openSpillFiles(), 1);
    QCOMPARE(spillFolderEntries(), QStringList());
    QVERIFY2(grid->storageBytes() < 200 * 1024, "the full blocks should have left memory");
    QCOMPARE(grid->text(4321, 4), QStringLiteral("r4321c2"));

    grid->clear();
    QCOMPARE(openSpillFiles(), 0);
    QVERIFY(!spillFileMapped());
    appendRows(*grid, 1, 3000, 3); // a new result spills to a new file
    QCOMPARE(openSpillFiles(), 1);
    QCOMPARE(grid->text(2999, 2), QStringLiteral("r2999c0"));
    grid.reset();
    QCOMPARE(openSpillFiles(), 0);
    QVERIFY(!spillFileMapped());

    // A large result's file is closed on a thread of its own: it goes too.
    qputenv("VANTREL_RESULT_MEMORY_MB", "0");
    grid = std::make_unique<ResultGrid>();
    qunsetenv("VANTREL_RESULT_MEMORY_MB");
    const QByteArray wide(1000, 'w');
    grid->setCols(3);
    for (int r = 1; r <= 70000; ++r) {
        grid->setRows(r + 1);
        grid->setUtf8(r, 2, wide);
    }
    QCOMPARE(openSpillFiles(), 1);
    grid.reset();
    QVERIFY(!spillFileMapped());
    QTRY_COMPARE(openSpillFiles(), 0);
}

// A program killed while its result is spilled leaves nothing in the cache
// folder: the file never had a name. The killed program is this test
// program started again in the role of the child (a fork of a program with
// threads may stop in a lock another thread held).
void ResultGridTest::spillFileGoesWhenTheProgramIsKilled()
{
    if (const QByteArray cache = qgetenv("VANTREL_SPILL_CHILD_CACHE"); !cache.isEmpty()) {
        qputenv("XDG_CACHE_HOME", cache);
        qputenv("VANTREL_RESULT_MEMORY_MB", "0");
        ResultGrid grid;
        appendRows(grid, 1, 5000, 3);
        std::printf("%c\n", grid.spilled() ? 's' : 'm');
        std::fflush(stdout);
        for (;;)
            pause();
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTREL_SPILL_CHILD_CACHE"), qEnvironmentVariable("XDG_CACHE_HOME"));
    // The child's own test folder, which a killed program cannot remove,
    // goes with this program's.
    environment.insert(QStringLiteral("TMPDIR"), qEnvironmentVariable("HOME"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("-o"), QStringLiteral("/dev/null,txt"),
                 QStringLiteral("spillFileGoesWhenTheProgramIsKilled")});
    QVERIFY(child.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return child.canReadLine() || child.state() != QProcess::Running; }, 60000));
    const QByteArray state = child.readLine().trimmed();
    // The child holds its file open in the cache folder, under no name.
    int childFiles = 0;
    const QString folder = QFileInfo(spillFolder()).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(child.processId()));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        childFiles += fd.symLinkTarget().startsWith(folder + QLatin1Char('/'));
    QCOMPARE(spillFolderEntries(), QStringList());
    kill(pid_t(child.processId()), SIGKILL);
    QTRY_COMPARE_WITH_TIMEOUT(child.state(), QProcess::NotRunning, 60000);
    QCOMPARE(state, QByteArray("s"));
    QCOMPARE(childFiles, 1);
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(spillFolderEntries(), QStringList());
}

void ResultGridTest::outOfRangeRaises_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::newRow("row = rows") << 3 << 0;
    QTest::newRow("col = cols") << 0 << 4;
    QTest::newRow("negative row") << -1 << 0;
    QTest::newRow("negative col") << 0 << -1;
}

void ResultGridTest::outOfRangeRaises()
{
    QFETCH(int, row);
    QFETCH(int, col);
    ResultGrid grid;
    grid.setRows(3);
    grid.setCols(4);
    QCOMPARE(errorNumberOf([&] { grid.text(row, col); }), ResultGrid::SubscriptOutOfRange);
    QCOMPARE(errorNumberOf([&] { grid.setText(row, col, u"x"); }), ResultGrid::SubscriptOutOfRange);
    QCOMPARE(errorNumberOf([&] { grid.setCurrentCell(row, col); }), ResultGrid::SubscriptOutOfRange);
}

void ResultGridTest::currentCellAndSelection()
{
    ResultGrid grid;
    QCOMPARE(grid.row(), 1); // the first cell outside the fixed row and column
    QCOMPARE(grid.col(), 1);
    appendRows(grid, 0, 6, 3);
    grid.setCurrentCell(2, 3);
    grid.setSelectionEnd(4, 4);
    QCOMPARE(grid.currentText(), QStringLiteral("r2c1"));
    QCOMPARE(grid.rowSel(), 4);
    QCOMPARE(grid.colSel(), 4);
    grid.setCurrentCell(3, 2); // collapses the selection
    QCOMPARE(grid.rowSel(), 3);
    QCOMPARE(grid.colSel(), 2);
    grid.setSelectionEnd(5, 4);
    grid.setRows(3); // the selection cannot point past the last row
    QCOMPARE(grid.rowSel(), 2);
    QCOMPARE(grid.row(), 2);
    QCOMPARE(grid.currentText(), QStringLiteral("r2c0"));
}

void ResultGridTest::storageStaysNearTheTextSize()
{
    ResultGrid grid;
    const int rows = 200000;
    const int fields = 6;
    grid.setCols(fields + 2);
    qint64 textBytes = 0;
    for (int r = 1; r <= rows; ++r) {
        grid.setRows(r + 1);
        for (int k = 0; k < fields; ++k) {
            const QString text = QString::number(r * 7 + k, 36); // 3 to 4 characters: the hard case
            textBytes += text.size() * 2;
            grid.setText(r, k + 2, text);
        }
    }
    const double ratio = double(grid.storageBytes()) / double(textBytes);
    QVERIFY2(ratio < 2.5, qPrintable(QStringLiteral("storage %1 times the text").arg(ratio)));
    QCOMPARE(grid.text(rows, 7), QString::number(rows * 7 + 5, 36));
}

void ResultGridTest::modelShowsRowZeroAsHeader()
{
    ResultGrid grid;
    ResultGridModel model(grid);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 1); // a new grid: one empty row under the header
    QCOMPARE(model.columnCount(), 2);

    appendRows(grid, 0, 4, 2);
    grid.setText(0, 2, u"id");
    grid.setText(0, 3, u"name");
    model.flushGrowth();
    QCOMPARE(model.rowCount(), 3); // grid rows 1..3
    QCOMPARE(model.columnCount(), 4);
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("id"));
    QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("name"));
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString());
    QCOMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("r1c0"));
    QCOMPARE(model.data(model.index(2, 3)).toString(), QStringLiteral("r3c1"));
    QCOMPARE(model.data(model.index(0, 1)).toString(), QString());
    QVERIFY(!(model.flags(model.index(0, 2)) & Qt::ItemIsEditable));
}

void ResultGridTest::modelPublishesGrowthInBatches()
{
    ResultGrid grid;
    ResultGridModel model(grid);
    QTableView view; // a real view follows every change
    view.setModel(&model);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy header(&model, &QAbstractItemModel::headerDataChanged);

    grid.setCols(4);
    grid.setText(0, 2, u"a");
    appendRows(grid, 1, 5000, 2);
    QCOMPARE(inserted.count(), 0); // nothing yet: no event-loop pass
    QCOMPARE(model.rowCount(), 1);

    QCoreApplication::processEvents();
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.at(0).at(1).toInt(), 1); // view row 0 existed already
    QCOMPARE(inserted.at(0).at(2).toInt(), 4999);
    QCOMPARE(model.rowCount(), 5000);
    QCOMPARE(header.count(), 1);
    QCOMPARE(view.model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("a"));

    // A change to a shown cell is published as a data change.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    grid.setText(10, 3, u"changed");
    grid.setText(20, 2, u"changed too");
    model.flushGrowth();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 9);
    QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 19);

    QCoreApplication::processEvents(); // the queued publication finds nothing left
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(changed.count(), 1);
}

void ResultGridTest::modelFollowsRemovalsAndClear()
{
    ResultGrid grid;
    ResultGridModel model(grid);
    QTableView view;
    view.setModel(&model);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    appendRows(grid, 0, 10, 2);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // Rows not yet published are published before one goes.
    grid.removeRow(4);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(1).toInt(), 3);
    QCOMPARE(model.rowCount(), 8);
    QCOMPARE(model.data(model.index(3, 2)).toString(), QStringLiteral("r5c0"));

    grid.setRows(6);
    QCOMPARE(removed.count(), 2);
    QCOMPARE(model.rowCount(), 5);

    grid.removeRow(0); // the header row: the old row 1 becomes the header
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("r1c0"));

    grid.clear();
    QCOMPARE(reset.count(), 2);
    QCOMPARE(model.rowCount(), 4); // counts stay
    QCOMPARE(model.data(model.index(0, 2)).toString(), QString());
}

void ResultGridTest::modelReportsColumnWidths()
{
    ResultGrid grid;
    ResultGridModel model(grid);
    QSignalSpy widths(&model, &ResultGridModel::columnWidthChanged);
    grid.setColWidth(1, 1);
    QCOMPARE(widths.count(), 1);
    QCOMPARE(widths.at(0), (QVariantList{1, 1}));
    grid.setColWidth(1, 1); // unchanged: no signal
    QCOMPARE(widths.count(), 1);

    // Columns a fetch adds, and every column after a clear (a reset view
    // forgets its section sizes), are reported with their widths.
    grid.setCols(4);
    model.flushGrowth();
    QCOMPARE(widths.count(), 3);
    QCOMPARE(widths.at(2), (QVariantList{3, 1200}));
    widths.clear();
    grid.clear();
    QCOMPARE(widths.count(), 4);
    QCOMPARE(widths.at(1), (QVariantList{1, 1}));
}

VANTREL_TEST_MAIN(ResultGridTest)
#include "tst_resultgrid.moc"
