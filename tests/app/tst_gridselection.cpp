// The result grid's selection made with the mouse and the keyboard on the
// real window (cells, heads, the context menu), and the direct-edit grid's
// Undo, on a SQLite database.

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
#include "TestEnvironment.h"
#include "TestServices.h"
#include "WindowTesting.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <QWheelEvent>

#include <functional>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// What the user does to the grid before opening its context menu.
using Gesture = std::function<void(QTableView *)>;

QString clipboardText() { return QGuiApplication::clipboard()->text(); }

} // namespace

// Qt Test keeps column values by meta type, so the std::function alias is declared as one for
// addColumn and QFETCH. The macro specializes a Qt template and has to stand at global scope,
// hence after the unnamed namespace has closed.
Q_DECLARE_METATYPE(Gesture)

class GridSelectionTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each data row, not just once per test function. Deletes and edits
    // made by one row therefore don't reach the next, and the message list starts empty, which the
    // comparisons with the whole list rely on.
    void init()
    {
        recordingDialogs().clear();
        // In t the digit in each value equals the row's a, so a wrong row or column shows in the
        // copied text. Table u holds the three cases the Undo test tells apart: NULL, empty text
        // and plain text.
        database_ = makeSqliteFile(QStringLiteral("grid.db"),
                                   QStringLiteral("CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT, c TEXT, d TEXT);"
                                                  "INSERT INTO t VALUES (1, 'Ann', 'c1', 'd1');"
                                                  "INSERT INTO t VALUES (2, 'Bob', 'c2', 'd2');"
                                                  "INSERT INTO t VALUES (3, 'Cy', 'c3', 'd3');"
                                                  "INSERT INTO t VALUES (4, 'Dee', 'c4', 'd4');"
                                                  "INSERT INTO t VALUES (5, 'Eve', 'c5', 'd5');"
                                                  "INSERT INTO t VALUES (6, 'Flo', 'c6', 'd6');"
                                                  "CREATE TABLE u (id INTEGER PRIMARY KEY, name TEXT);"
                                                  "INSERT INTO u VALUES (1, NULL);"
                                                  "INSERT INTO u VALUES (2, '');"
                                                  "INSERT INTO u VALUES (3, 'Ann');"));
    }

    // View rows 0-5 are grid rows 1-6; view columns 2-5 hold a, b, c, d.
    // After the gesture the grid's current cell and selection end are
    // where the user started and ended, the view shows that one rectangle,
    // and the command chosen from the context menu opened with a right click
    // on a cell works on it. For the deletes, the text is the grid's export
    // afterwards.
    void selectionAsTheUserMadeIt_data()
    {
        // Each row below must stream its values in the order of these columns. Grid rows count one
        // higher than view rows while the column numbers agree, so a drag from view cell (0, 2) to
        // (1, 5) is expected as {1, 2, 2, 5}.
        QTest::addColumn<Gesture>("gesture");
        QTest::addColumn<QList<int>>("rowColEnd"); // Row, Col, RowSel, ColSel of the grid
        QTest::addColumn<QPoint>("rightClickAt");  // view row, column
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("text");

        const QString rows12 = QStringLiteral("1|Ann|c1|d1\r\n2|Bob|c2|d2\r\n");
        QTest::newRow("cells dragged across the rows, right click inside")
            << Gesture([](QTableView *v) { drag(v->viewport(), cellPoint(v, 0, 2), cellPoint(v, 1, 5)); })
            << QList<int>{1, 2, 2, 5} << QPoint(1, 3) << "CopySelectRowstoClipboard" << rows12;
        // A selection of whole rows starts at grid column 1, left of the first field at column 2.
        // The copied text is still the four fields alone, the same as for the dragged cells above.
        QTest::newRow("row heads dragged, right click inside")
            << Gesture([](QTableView *v) {
                   drag(v->verticalHeader()->viewport(), headerPoint(v->verticalHeader(), 0),
                        headerPoint(v->verticalHeader(), 1));
               })
            << QList<int>{1, 1, 2, 5} << QPoint(1, 4) << "CopySelectRowstoClipboard" << rows12;
        // A drag down view column 0 counts as selecting whole rows, so the end column is 5
        // although the mouse never left column 0. After the delete the export starts at a = 3,
        // below its line of field names.
        QTest::newRow("left ends of the rows dragged, delete")
            << Gesture([](QTableView *v) { drag(v->viewport(), cellPoint(v, 0, 0), cellPoint(v, 1, 0)); })
            << QList<int>{1, 1, 2, 5} << QPoint(0, 2) << "DeleteRow"
            << QStringLiteral("a|b|c|d|\r\n3|Cy|c3|d3|\r\n4|Dee|c4|d4|\r\n5|Eve|c5|d5|\r\n6|Flo|c6|d6|\r\n");
        QTest::newRow("row head, Shift+click on a lower row head")
            << Gesture([](QTableView *v) {
                   clickHead(v->verticalHeader(), 1);
                   clickHead(v->verticalHeader(), 4, Qt::ShiftModifier);
               })
            << QList<int>{2, 1, 5, 5} << QPoint(3, 3) << "CopySelectRowstoClipboard"
            << QStringLiteral("2|Bob|c2|d2\r\n3|Cy|c3|d3\r\n4|Dee|c4|d4\r\n5|Eve|c5|d5\r\n");
        // RowSel (2) is smaller than Row (5) here: the grid keeps the direction of the selection
        // and doesn't sort its ends. The copy is expected to leave the clipboard empty and to show
        // no message.
        QTest::newRow("row head, Shift+click on a higher one: the end lies above")
            << Gesture([](QTableView *v) {
                   clickHead(v->verticalHeader(), 4);
                   clickHead(v->verticalHeader(), 1, Qt::ShiftModifier);
               })
            << QList<int>{5, 1, 2, 5} << QPoint(3, 3) << "CopySelectRowstoClipboard" << QString();
        // The current cell stays where the selection began. The right click lands on view cell (2,
        // 3), which holds Cy, yet the command copies Ann from the starting cell (0, 3).
        QTest::newRow("cell, Shift+click")
            << Gesture([](QTableView *v) {
                   clickCell(v, 0, 3);
                   clickCell(v, 2, 4, Qt::ShiftModifier);
               })
            << QList<int>{1, 3, 3, 4} << QPoint(2, 3) << "CopyCurrentCellData" << QStringLiteral("Ann");
        // The second Ctrl+click replaces the first instead of adding to it, so one column over six
        // rows remains. Deleting it empties the values of a but keeps its name and place, so each
        // exported line begins with a bare separator.
        QTest::newRow("Ctrl+click on heads 5 then 2 selects only column 2")
            << Gesture([](QTableView *v) {
                   clickHead(v->horizontalHeader(), 5, Qt::ControlModifier);
                   clickHead(v->horizontalHeader(), 2, Qt::ControlModifier);
               })
            << QList<int>{1, 2, 6, 2} << QPoint(3, 2) << "DeleteColumn"
            << QStringLiteral("a|b|c|d|\r\n|Ann|c1|d1|\r\n|Bob|c2|d2|\r\n|Cy|c3|d3|\r\n|Dee|c4|d4|\r\n"
                              "|Eve|c5|d5|\r\n|Flo|c6|d6|\r\n");
        QTest::newRow("Ctrl+click on cells starts again")
            << Gesture([](QTableView *v) {
                   clickCell(v, 0, 2);
                   clickCell(v, 3, 4, Qt::ControlModifier);
               })
            << QList<int>{4, 4, 4, 4} << QPoint(3, 4) << "CopyCurrentCellData" << QStringLiteral("c4");
        QTest::newRow("heads dragged over two columns")
            << Gesture([](QTableView *v) {
                   drag(v->horizontalHeader()->viewport(), headerPoint(v->horizontalHeader(), 3),
                        headerPoint(v->horizontalHeader(), 4));
               })
            << QList<int>{1, 3, 6, 4} << QPoint(5, 4) << "CopyCurrentColumntoClipboard"
            << QStringLiteral("Ann|c1\r\nBob|c2\r\nCy|c3\r\nDee|c4\r\nEve|c5\r\nFlo|c6\r\n");
        // The two Downs move the end from view row 0 to 2 and End moves it from column 2 to 5,
        // while the start stays at (0, 2). That makes {1, 2, 3, 5}, three complete rows.
        QTest::newRow("Shift+Down twice, Shift+End")
            << Gesture([](QTableView *v) {
                   clickCell(v, 0, 2);
                   QTest::keyClick(v, Qt::Key_Down, Qt::ShiftModifier);
                   QTest::keyClick(v, Qt::Key_Down, Qt::ShiftModifier);
                   QTest::keyClick(v, Qt::Key_End, Qt::ShiftModifier);
               })
            << QList<int>{1, 2, 3, 5} << QPoint(2, 2) << "CopySelectRowstoClipboard"
            << QStringLiteral("1|Ann|c1|d1\r\n2|Bob|c2|d2\r\n3|Cy|c3|d3\r\n");
        // As with the row heads, the end may lie above the start. The copied cell is Flo at the
        // start, view row 5, and not Eve in the row that was right-clicked.
        QTest::newRow("Shift+Up from a lower cell: the end lies above")
            << Gesture([](QTableView *v) {
                   clickCell(v, 5, 3);
                   QTest::keyClick(v, Qt::Key_Up, Qt::ShiftModifier);
               })
            << QList<int>{6, 3, 5, 3} << QPoint(4, 3) << "CopyCurrentCellData" << QStringLiteral("Flo");
        QTest::newRow("Ctrl+A from the first data cell")
            << Gesture([](QTableView *v) {
                   clickCell(v, 0, 2);
                   QTest::keyClick(v, Qt::Key_A, Qt::ControlModifier);
               })
            << QList<int>{1, 2, 6, 5} << QPoint(2, 2) << "CopySelectRowstoClipboard"
            << QStringLiteral("1|Ann|c1|d1\r\n2|Bob|c2|d2\r\n3|Cy|c3|d3\r\n4|Dee|c4|d4\r\n5|Eve|c5|d5\r\n"
                              "6|Flo|c6|d6\r\n");
        // The button moves the current cell to the first field, whichever cell was clicked before,
        // so the copied value is 1 and not c5.
        QTest::newRow("corner button from a lower cell")
            << Gesture([](QTableView *v) {
                   clickCell(v, 4, 4);
                   // A failing QVERIFY in here leaves only the lambda. The test function notices
                   // the failure at its own check after checkSelection().
                   auto *corner = v->findChild<QAbstractButton *>();
                   QVERIFY(corner && corner->isVisible());
                   QTest::mouseClick(corner, Qt::LeftButton);
               })
            << QList<int>{1, 2, 6, 5} << QPoint(2, 2) << "CopyCurrentCellData" << QStringLiteral("1");
        // The key counts from the start of the selection, not from its end: Down from view cell
        // (0, 2) gives (1, 2), which is grid cell {2, 2}. Counted from the end (1, 5) it would
        // have been row 3, column 5.
        QTest::newRow("arrow key after a selection moves the current cell")
            << Gesture([](QTableView *v) {
                   drag(v->viewport(), cellPoint(v, 0, 2), cellPoint(v, 1, 5));
                   QTest::keyClick(v, Qt::Key_Down);
               })
            << QList<int>{2, 2, 2, 2} << QPoint(1, 2) << "CopyCurrentCellData" << QStringLiteral("2");
        // The drag covers view rows 0 and 1, so a click at (3, 3) lies outside it. The expected
        // rectangle is that single cell, and the command copies its value.
        QTest::newRow("right click outside the selection selects that cell")
            << Gesture([](QTableView *v) { drag(v->viewport(), cellPoint(v, 0, 2), cellPoint(v, 1, 5)); })
            << QList<int>{4, 3, 4, 3} << QPoint(3, 3) << "CopyCurrentCellData" << QStringLiteral("Dee");
    }

    void selectionAsTheUserMadeIt()
    {
        QFETCH(Gesture, gesture);
        QFETCH(QList<int>, rowColEnd);
        QFETCH(QPoint, rightClickAt);
        QFETCH(QString, command);
        QFETCH(QString, text);

        Form1 w;
        showResult(w);
        // A failed check inside a helper returns from the helper alone, so the caller has to ask
        // and stop by itself.
        if (QTest::currentTestFailed())
            return;
        QTableView *view = w.MSFlexGrid1;
        gesture(view);
        // Emptied after the gesture and before the command, so the final comparison sees only what
        // the command put there and no text left by an earlier data row.
        QGuiApplication::clipboard()->clear();
        rightClick(w, rightClickAt.x(), rightClickAt.y());
        // Checked with the context menu already asked for, because the right click itself may
        // change the selection, as in the data row that clicks outside it.
        checkSelection(w, rowColEnd);
        if (QTest::currentTestFailed())
            return;
        choose(w, command.toLatin1().constData());
        QCOMPARE(recordingDialogs().messages, QStringList());
        // A delete is judged by what is left in the grid, so the grid is exported to the clipboard
        // and the text compared below is that export.
        if (command.startsWith(QLatin1String("Delete"))) {
            w.ExportClipboard->trigger();
            QVERIFY(settle());
        }
        QCOMPARE(clipboardText(), text);
    }

    // Ctrl+A selects every row and field as one rectangle from the first
    // field of the first row, whichever cell was current, and each command
    // of the context menu works on all of it.
    void ctrlASelectsTheWholeGrid_data()
    {
        QTest::addColumn<QPoint>("clicked"); // view row, column
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("text"); // the clipboard, for the deletes the grid's export afterwards

        const QString all = QStringLiteral("1|Ann|c1|d1\r\n2|Bob|c2|d2\r\n3|Cy|c3|d3\r\n4|Dee|c4|d4\r\n"
                                           "5|Eve|c5|d5\r\n6|Flo|c6|d6\r\n");
        // Four empty fields, each followed by its separator, make one line. Six of them stand for
        // rows that lost their values but still exist.
        const QString emptied = QStringLiteral("a|b|c|d|\r\n") + QStringLiteral("||||\r\n").repeated(6);
        // Ctrl+A moves the current cell to the first field, so the single-cell copy gives 1 from
        // any starting cell. Deleting all columns keeps six empty rows, while deleting all rows
        // leaves one empty row under the field names.
        const QList<std::pair<const char *, QString>> commands{
            {"CopyCurrentCellData", QStringLiteral("1")},
            {"CopySelectRowstoClipboard", all},
            {"CopyCurrentColumntoClipboard", all},
            {"DeleteColumn", emptied},
            {"DeleteRow", QStringLiteral("a|b|c|d|\r\n||||\r\n")},
        };
        const QList<std::pair<const char *, QPoint>> cells{
            {"first cell", QPoint(0, 2)}, {"middle cell", QPoint(2, 3)}, {"last cell", QPoint(5, 5)}};
        // Three starting cells times five commands give 15 data rows, named for example "middle
        // cell, DeleteRow". The expected text depends on the command alone, which is the point:
        // the starting cell must make no difference.
        for (const auto &[where, cell] : cells)
            for (const auto &[command, text] : commands)
                QTest::addRow("%s, %s", where, command) << cell << QString::fromLatin1(command) << text;
    }

    void ctrlASelectsTheWholeGrid()
    {
        QFETCH(QPoint, clicked);
        QFETCH(QString, command);
        QFETCH(QString, text);

        Form1 w;
        showResult(w);
        if (QTest::currentTestFailed())
            return;
        QTableView *view = w.MSFlexGrid1;
        clickCell(view, clicked.x(), clicked.y());
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QGuiApplication::clipboard()->clear();
        // View cell (3, 3) lies inside the full selection, so this right click must leave the
        // selection as it is.
        rightClick(w, 3, 3);
        checkSelection(w, {1, 2, 6, 5});
        if (QTest::currentTestFailed())
            return;
        // Six rows by six view columns: the view also selects the two columns left of the fields,
        // though the grid's own rectangle begins at column 2.
        QCOMPARE(view->selectionModel()->selectedIndexes().size(), 6 * 6);
        choose(w, command.toLatin1().constData());
        QCOMPARE(recordingDialogs().messages, QStringList());
        if (command.startsWith(QLatin1String("Delete"))) {
            w.ExportClipboard->trigger();
            QVERIFY(settle());
        }
        QCOMPARE(clipboardText(), text);
    }

    // A right click inside the selection changes neither the view's
    // selection nor its current cell; the refusal of an incomplete selection
    // still shows.
    void incompleteSelectionStillRefused()
    {
        Form1 w;
        showResult(w);
        QTableView *view = w.MSFlexGrid1;
        // The drag stops at column 4, one short of the last field in column 5, so neither row is
        // complete. Two rows by three columns are the six indexes counted below.
        drag(view->viewport(), cellPoint(view, 0, 2), cellPoint(view, 1, 4));
        const QModelIndex current = view->currentIndex();
        rightClick(w, 1, 3);
        choose(w, "CopySelectRowstoClipboard");
        QCOMPARE(view->currentIndex(), current);
        QCOMPARE(view->selectionModel()->selectedIndexes().size(), 6);
        QCOMPARE(recordingDialogs().messages,
                 QStringList{QStringLiteral("A complete row(s) must be selected to use this feature")});
    }

    // A result far longer than the window: the view keeps nothing per row,
    // the keys and the wheel scroll it, and a row head, the selection and
    // the cells drawn beside it are the row the view reports there.
    void longResultScrollsAndDrawsTheRowsInSight()
    {
        Form1 w;
        showOnTheDatabase(w);
        if (QTest::currentTestFailed())
            return;
        constexpr int kRows = 50000;
        // The query counts from 1, so view row r holds the text "row r+1" in column 3. Later
        // checks use this to tell which row they really hit.
        runText(w, QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                  "select i, 'row ' || i from n")
                       .arg(kRows));
        ResultGridView *view = w.MSFlexGrid1;
        QTRY_COMPARE(view->model()->rowCount(), kRows);
        // The row header has no sections although the model has 50000 rows. Row positions
        // therefore have to come from the view's own indexAt(), visualRect() and rowPitch(), not
        // from the header.
        QCOMPARE(view->verticalHeader()->count(), 0);
        view->setColumnWidth(3, 120);
        // The row under the top pixel line of the viewport, which may be partly cut off. The point
        // lies one pixel inside column 3, so it follows that column if the view scrolls sideways.
        const auto topRow = [view] { return view->indexAt(QPoint(view->columnViewportPosition(3) + 1, 1)).row(); };
        const auto wholly = [view](int row) {
            return view->viewport()->rect().contains(view->visualRect(view->model()->index(row, 3)));
        };

        clickCell(view, 0, 3);
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(view->currentIndex().row(), kRows - 1);
        QVERIFY(wholly(kRows - 1));
        // Guards against a visualRect() that reports rows above the viewport as visible; without
        // it the check on the last row could pass for the wrong reason.
        QVERIFY(!wholly(topRow() - 1));
        const int rowsShown = kRows - topRow();
        QVERIFY(rowsShown > 2);
        QTest::keyClick(view, Qt::Key_PageUp);
        // A page is the number of whole rows that fit, by integer division. With a viewport of 200
        // pixels and a pitch of 15 that is 13 rows, so the current row would go from 49999 to
        // 49986.
        QCOMPARE(view->currentIndex().row(), kRows - 1 - view->viewport()->height() / view->rowPitch());
        QVERIFY(wholly(view->currentIndex().row()));

        const int before = topRow();
        // An angle delta of 120 is one notch of a common wheel, and positive means away from the
        // user, towards the start. The top row number therefore falls by the configured lines per
        // notch. sendEvent() delivers at once, so it can be read straight afterwards.
        QWheelEvent wheel(QPointF(10, 10), view->viewport()->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, 120),
                          Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
        QCOMPARE(topRow(), before - QApplication::wheelScrollLines());

        // The head of the third row in sight selects that row, and only its
        // cells are drawn selected.
        const int row = topRow() + 2;
        // Row r of the view must become row r + 1 of the grid, with start and end the same. The
        // cell's text is checked as well, so that head, selection and data are known to mean one
        // row.
        clickHead(view->verticalHeader(), row);
        QCOMPARE(w.grid().row(), row + 1);
        QCOMPARE(w.grid().rowSel(), row + 1);
        QCOMPARE(view->model()->index(row, 3).data().toString(), QStringLiteral("row %1").arg(row + 1));
        QVERIFY(settle());
        const QImage drawn = view->viewport()->grab().toImage();
        // Reads the colour near the cell's right edge and not in its middle, where text could be
        // hit. The grabbed image is in device pixels, so the point is scaled: at a ratio of 2,
        // (100, 20) is read at (200, 40).
        const auto shade = [&](int r) {
            const QRect cell = view->visualRect(view->model()->index(r, 3));
            return drawn.pixelColor(QPoint(cell.right() - 2, cell.center().y()) * drawn.devicePixelRatio());
        };
        const QColor selected = view->palette().color(QPalette::Active, QPalette::Highlight);
        QCOMPARE(shade(row), selected);
        // Both neighbours must differ from the highlight colour, which catches a selection drawn
        // one row too high or too low, or spread over several rows.
        QVERIFY(shade(row - 1) != selected);
        QVERIFY(shade(row + 1) != selected);

        // A screen reader finds the same cell at the same place.
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(view);
        QVERIFY(table && table->tableInterface());
        QCOMPARE(table->tableInterface()->rowCount(), kRows);
        QAccessibleInterface *cell = table->tableInterface()->cellAt(row, 3);
        QVERIFY(cell);
        QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("row %1").arg(row + 1));
        const QRect rect = view->visualRect(view->model()->index(row, 3));
        // An accessible rectangle is in screen coordinates and visualRect() in those of the
        // viewport, so the corner is mapped before comparing; the size needs no change.
        QCOMPARE(cell->rect(), QRect(view->viewport()->mapToGlobal(rect.topLeft()), rect.size()));
    }

    // A row wider than the window: End and Home bring the last and the
    // first column wholly into sight, and the scroll bar reaches the last.
    void wideResultScrollsColumnsIntoView()
    {
        Form1 w;
        showOnTheDatabase(w);
        if (QTest::currentTestFailed())
            return;
        QStringList columns;
        // One arg() call replaces both places of %1, giving 'value 1' as c1 up to 'value 30' as
        // c30.
        for (int c = 1; c <= 30; ++c)
            columns << QStringLiteral("'value %1' as c%1").arg(c);
        runText(w, QStringLiteral("select ") + columns.join(QLatin1String(", ")));
        ResultGridView *view = w.MSFlexGrid1;
        // The 30 fields plus the two columns to their left, so the last field is view column 31.
        QTRY_COMPARE(view->model()->columnCount(), 32);
        const auto wholly = [view](int col) {
            return view->viewport()->rect().contains(view->visualRect(view->model()->index(0, col)));
        };
        // The last column must start out of sight, otherwise End would prove nothing about
        // scrolling.
        QVERIFY(!wholly(31));
        clickCell(view, 0, 2);
        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(view->currentIndex().column(), 31);
        QVERIFY(wholly(31));
        // The widths the grid gave its columns reach the scroll bar at the
        // next pass of the event loop.
        QTRY_COMPARE(view->horizontalScrollBar()->maximum(), view->horizontalScrollBar()->value());
        // Home goes to view column 0, left of the first field at column 2, so the view has to
        // scroll back all the way.
        QTest::keyClick(view, Qt::Key_Home);
        QCOMPARE(view->currentIndex().column(), 0);
        QVERIFY(wholly(0));
    }

    // Undo on the direct-edit grid after an edit puts back what the query
    // fetched, NULL included (the result grid shows NULL and '' alike).
    void undoPutsBackWhatWasFetched_data()
    {
        // The row is counted from 0 as in the model; the id in table u is one higher. "<NULL>" is
        // a marker that none of the stored names uses.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("stored"); // after the Undo, "<NULL>" for NULL
        QTest::newRow("fetched as NULL") << 0 << "<NULL>";
        QTest::newRow("fetched as empty text") << 1 << "";
        QTest::newRow("fetched as text") << 2 << "Ann";
    }

    void undoPutsBackWhatWasFetched()
    {
        QFETCH(int, row);
        QFETCH(QString, stored);
        Form1 w;
        w.Combo1->setEditText(sqliteProfile(database_).typeText);
        w.Text8->setText(sqliteProfile(database_).location);
        w.Check1->setChecked(false);
        w.Check4->setChecked(false);
        w.DirectEdit->trigger();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.Text1->setPlainText(QStringLiteral("select id, name from u order by id"));
        w.Command1->click();
        QVERIFY(settle());
        // Fetched after the query has settled and checked before use, since the rest of the test
        // edits and reads through this pointer.
        DirectEditModel *model = w.directEditModel();
        QVERIFY(model);
        w.Option5->click(); // Read/Write
        const QModelIndex cell = model->index(row, 1);
        QVERIFY(model->setData(cell, QStringLiteral("Zed")));
        QVERIFY(settle());
        // Each call opens a connection of its own, so it reads what reached the file and not what
        // the window holds. coalesce() turns NULL into the marker, which keeps it apart from empty
        // text; row 0 asks for id 1.
        const auto storedName = [&] {
            auto check = openConnection(sqliteProfile(database_));
            auto rows =
                awaitTask(check->Execute(QStringLiteral("select coalesce(name, '<NULL>') from u where id = %1").arg(row + 1)));
            return rows->text(0);
        };
        // Proves that the edit was really stored. Without this an Undo that does nothing could
        // pass, because the old value would still be in the file.
        QCOMPARE(storedName(), QStringLiteral("Zed"));
        // The cell is scrolled into sight first so that the centre of its rectangle is a point the
        // mouse can hit, and the click makes it the current cell before Undo is triggered.
        w.DataGrid1->scrollTo(cell);
        QTest::mouseClick(w.DataGrid1->viewport(), Qt::LeftButton, {}, w.DataGrid1->visualRect(cell).center());
        QCOMPARE(w.DataGrid1->currentIndex(), cell);
        w.UndoMenu->findChild<QAction *>(QStringLiteral("Undo"))->trigger();
        QVERIFY(settle());
        QCOMPARE(storedName(), stored);
        // The model gives an empty string for NULL and for empty text alike, so this line can't
        // tell data rows 0 and 1 apart; the comparison of the stored name above does that.
        QCOMPARE(model->data(cell).toString(), stored == QLatin1String("<NULL>") ? QString() : stored);
        QCOMPARE(recordingDialogs().messages, QStringList());
    }

private:
    // The window shown, its profile fields on the test's SQLite file.
    void showOnTheDatabase(Form1 &w)
    {
        w.Combo1->setEditText(sqliteProfile(database_).typeText);
        w.Text8->setText(sqliteProfile(database_).location);
        w.Check1->setChecked(false);
        w.Check4->setChecked(false);
        w.show();
        // Callers use cell positions and send mouse events, so the window has to be on screen
        // first. A failure here returns only from this helper, which is why callers ask
        // currentTestFailed() next.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
    }

    void showResult(Form1 &w)
    {
        showOnTheDatabase(w);
        if (QTest::currentTestFailed())
            return;
        // The order by fixes the rows: view row n holds a = n + 1, which the expected texts are
        // built on.
        w.Text1->setPlainText(QStringLiteral("select a, b, c, d from t order by a"));
        w.Command1->click();
        QVERIFY(settle());
        QTableView *view = w.MSFlexGrid1;
        QTRY_COMPARE(view->model()->rowCount(), 6);
        // Every cell in sight, so each point lands on its cell.
        for (int col = 0; col < view->model()->columnCount(); ++col)
            view->setColumnWidth(col, 30);
        // The bottom right cell stands for the rest: with the view at its top left corner, the
        // other cells are in sight if this one is.
        QVERIFY(view->viewport()->rect().contains(view->visualRect(view->model()->index(5, 5))));
    }

    // The grid holds the user's rectangle and the view shows exactly it
    // (a row's selection, and Ctrl+A's, also cover the two columns left of
    // the fields).
    void checkSelection(Form1 &w, const QList<int> &rowColEnd)
    {
        const ResultGrid &grid = w.grid();
        // The extra parentheses keep the preprocessor from splitting the braced list at its commas
        // into several macro arguments.
        QCOMPARE((QList<int>{grid.row(), grid.col(), grid.rowSel(), grid.colSel()}), rowColEnd);
        const QItemSelection shown = w.MSFlexGrid1->selectionModel()->selection();
        // One single range is required; the same cells selected in several pieces would fail here.
        QCOMPARE(shown.size(), 1);
        // The end may lie above the start, so the edges are sorted before the shift to view rows.
        // {5, 1, 2, 5} gives top 1 and bottom 4.
        QCOMPARE(shown.first().top(), std::min(grid.row(), grid.rowSel()) - 1);
        QCOMPARE(shown.first().bottom(), std::max(grid.row(), grid.rowSel()) - 1);
        QCOMPARE(shown.first().right(), std::max(grid.col(), grid.colSel()));
        const int left = std::min(grid.col(), grid.colSel());
        // A rectangle starting at column 1 or 2 may begin further left in the view, but one
        // starting at a later field must match exactly: {1, 3, 3, 4} needs a left edge of 3.
        QVERIFY2(shown.first().left() == left || (left <= 2 && shown.first().left() < left),
                 qPrintable(QString::number(shown.first().left())));
    }

    // Set anew by init() for each run. Both the window's profile fields and the separate checking
    // connection are built from it, so they work on the same file.
    QString database_;
};

VANTREL_TEST_MAIN(GridSelectionTest)
#include "tst_gridselection.moc"
