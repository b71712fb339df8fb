// A result larger than the memory set aside for it, in the main window's
// grid: what the user sees, copies, exports and deletes is the same as for
// the result held in memory; the spill file goes with the result.

#include "Form1.h"
#include "FormFile.h"
#include "GridGestures.h"
#include "RecordingDialogs.h"
#include "ResultGrid.h"
#include "SmallDisk.h"
#include "SpillFiles.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "WindowTesting.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <memory>

using namespace vantrel;
using namespace vantrel::test;

namespace {

constexpr int kRows = 6000;

// Rows of mixed widths and characters, so blocks differ in size.
const QString kQuery = QStringLiteral(
    "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
    "select i, 'name ' || i, substr('éé€€😀xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx', 1, i % 40), "
    "case when i % 7 = 0 then null else i * 3 end from n")
                           .arg(kRows);

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// What the user gets from the grid, each as text.
struct Seen {
    QStringList shownAtTheEnd;
    QString copiedRows;
    QByteArray exported;
    QByteArray afterDeletes;
};

// A window made with the given memory budget (in MB) for its results.
std::unique_ptr<Form1> windowWithBudget(const char *budgetMb)
{
    qputenv("VANTREL_RESULT_MEMORY_MB", budgetMb);
    auto w = std::make_unique<Form1>();
    qunsetenv("VANTREL_RESULT_MEMORY_MB");
    return w;
}

void exportTo(Form1 &w, const QString &path)
{
    QFile::remove(path);
    answerFileChooserWith(path);
    w.ExportData->trigger();
    QVERIFY(settle());
}

// Selects view rows first to last with the row heads, scrolling to each.
void selectRows(QTableView *view, int first, int last)
{
    view->scrollTo(view->model()->index(first, 2));
    clickHead(view->verticalHeader(), first);
    view->scrollTo(view->model()->index(last, 2));
    clickHead(view->verticalHeader(), last, Qt::ShiftModifier);
}

} // namespace

class SpilledResultsTest : public QObject {
    Q_OBJECT
private slots:
    void init() { recordingDialogs().clear(); }

    void spilledGridWorksAsInMemory()
    {
        const QString database = makeSqliteFile(QStringLiteral("spill.db"), QStringLiteral("create table t (x);"));
        Seen inMemory, spilled;
        useGrid(database, "4096", inMemory);
        if (QTest::currentTestFailed())
            return;
        useGrid(database, "0", spilled);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(spilled.shownAtTheEnd, inMemory.shownAtTheEnd);
        QCOMPARE(spilled.copiedRows, inMemory.copiedRows);
        QCOMPARE(spilled.exported, inMemory.exported);
        QCOMPARE(spilled.afterDeletes, inMemory.afterDeletes);
        // The results were what was asked for.
        QCOMPARE(inMemory.shownAtTheEnd.last(), QStringLiteral("%1|name %1|%2|%3").arg(kRows).arg(
                     QStringLiteral("éé€€😀xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx").left(kRows % 40)).arg(kRows * 3));
        QCOMPARE(inMemory.copiedRows.count(QStringLiteral("\r\n")), 100);
        QVERIFY(inMemory.copiedRows.startsWith(QStringLiteral("4901|name 4901|")));
        QCOMPARE(inMemory.exported.count("\r\n"), kRows + 2);
        QCOMPARE(inMemory.afterDeletes.count("\r\n"), kRows - 1101 + 2);
        QCOMPARE(recordingDialogs().messages.count(QStringLiteral("Export Complete")), 4);
    }

    // The cache folder on a disk that fills while the rows spill: the fetch
    // ends with a message naming the folder and why, and every row taken
    // so far stays whole and usable.
    void fullDiskKeepsTheRowsSoFar()
    {
        VANTREL_REQUIRE_SMALL_DISK(disk, 256);
        const QByteArray cacheBefore = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(disk.path()));
        const QString database = makeSqliteFile(QStringLiteral("spill.db"), QStringLiteral("create table t (x);"));
        auto w = windowWithBudget("0");
        fill(*w, sqliteProfile(database));
        w->show();
        runText(*w, QString(kQuery).replace(QString::number(kRows), QStringLiteral("40000")));
        qputenv("XDG_CACHE_HOME", cacheBefore);

        QCOMPARE(recordingDialogs().messages,
                 QStringList{QStringLiteral("75\r\nThe rows beyond the memory set aside for a result could not be kept "
                                            "in %1/vantrel/results: No space left on device")
                                 .arg(disk.path())});
        const ResultGrid &grid = w->grid();
        const int rows = grid.rows() - 1;
        QVERIFY2(rows > 1024 && rows < 40000, qPrintable(QString::number(rows)));
        QTRY_COMPARE(w->MSFlexGrid1->model()->rowCount(), rows);
        for (int row : {1, rows / 2, rows}) {
            QCOMPARE(grid.text(row, 2), QString::number(row));
            QCOMPARE(grid.text(row, 3), QStringLiteral("name %1").arg(row));
            QCOMPARE(grid.text(row, 5), row % 7 ? QString::number(row * 3) : QString());
        }
        // Usable: the last rows copy as they were fetched.
        selectRows(w->MSFlexGrid1, rows - 2, rows - 1);
        rightClick(*w, rows - 1, 2);
        choose(*w, "CopySelectRowstoClipboard");
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("%1|name %1|").arg(rows - 1)));
        QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("\r\n%1|name %1|").arg(rows)));
    }

private:
    void useGrid(const QString &database, const char *budgetMb, Seen &seen)
    {
        const bool spills = QByteArray(budgetMb) == "0";
        auto w = windowWithBudget(budgetMb);
        fill(*w, sqliteProfile(database));
        w->show();
        runText(*w, kQuery);
        QTableView *view = w->MSFlexGrid1;
        QTRY_COMPARE(view->model()->rowCount(), kRows);
        QCOMPARE(w->grid().spilled(), spills);
        QCOMPARE(openSpillFiles(), spills ? 1 : 0);

        // Ctrl+End goes to the last row; the rows in sight are read as drawn.
        clickCell(view, 0, 2);
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QTRY_COMPARE(view->currentIndex().row(), kRows - 1);
        const int top = view->indexAt(QPoint(1, 1)).row();
        for (int row = top; row < kRows; ++row) {
            QStringList cells;
            for (int col = 2; col < 6; ++col)
                cells << view->model()->index(row, col).data().toString();
            seen.shownAtTheEnd << cells.join(QLatin1Char('|'));
        }

        selectRows(view, 4900, 4999);
        rightClick(*w, 4950, 3);
        choose(*w, "CopySelectRowstoClipboard");
        seen.copiedRows = QGuiApplication::clipboard()->text();

        const QString path = TestEnvironment::root() + QStringLiteral("/spill-export.txt");
        exportTo(*w, path);
        seen.exported = readBytes(path);

        // Rows across block ends, then one column.
        selectRows(view, 99, 1199);
        rightClick(*w, 500, 2);
        choose(*w, "DeleteRow");
        view->scrollTo(view->model()->index(0, 3));
        clickHead(view->horizontalHeader(), 3);
        rightClick(*w, 2, 3);
        choose(*w, "DeleteColumn");
        exportTo(*w, path);
        seen.afterDeletes = readBytes(path);

        w.reset();
        QCOMPARE(openSpillFiles(), 0);
        QVERIFY(!spillFileMapped());
    }
};

VANTREL_TEST_MAIN(SpilledResultsTest)
#include "tst_spilledresults.moc"
