/*
 * Shows a table of very many rows without keeping a section for each. All rows share one pitch, so
 * a row's place is arithmetic on the row scroll bar, whose value is the number of the top row.
 * RowHeads replaces the vertical header and has no model, so the row geometry QTableView would
 * take from it is empty; the overrides for rectangles, hits, painting, selection and scrolling
 * supply it. Column geometry still comes from the horizontal header. Changes in the model's rows
 * lead to rowsChanged(), which sets the scroll bars again and repaints.
 */
#include "ResultGridView.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleOptionHeader>

#include <algorithm>
#include <climits>

namespace vantrel {

namespace {

// Far enough off screen for any use, and never near int's end.
constexpr qint64 kFarAway = 1 << 28;

// The row heads: one plain header section beside each row on screen. The
// header is given no model, so it keeps no sections; rows are the view's.
class RowHeads : public QHeaderView {
public:
    explicit RowHeads(ResultGridView &view) : QHeaderView(Qt::Vertical, &view), view_(view)
    {
        setSectionsClickable(true);
        setHighlightSections(true);
    }

    // QTableView::setModel() passes its model to both headers; here that call is turned into one
    // with no model.
    void setModel(QAbstractItemModel *) override { QHeaderView::setModel(nullptr); }
    // The view's selection model works on the view's model, not on this.
    void setSelectionModel(QItemSelectionModel *selectionModel) override
    {
        if (selectionModel && selectionModel->model() == model())
            QHeaderView::setSelectionModel(selectionModel);
    }

    // The option holds no label, so the width is that of an empty head in the current style, the
    // same however many rows there are.
    QSize sizeHint() const override
    {
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.section = 0;
        const QSize size = style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
        return {size.width(), 0};
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        const QAbstractItemModel *model = view_.model();
        if (!model)
            return;
        int first = 0, last = -1;
        if (!view_.rowsIn(event->rect(), first, last))
            return;
        QPainter painter(viewport());
        const QItemSelectionModel *selection = view_.selectionModel();
        for (int row = first; row <= last; ++row) {
            QStyleOptionHeader option;
            initStyleOption(&option);
            // The same rowTop() and pitch as for the cells, so heads and cells stay in line.
            option.rect = QRect(0, view_.rowTop(row), viewport()->width(), view_.rowPitch());
            option.section = row;
            option.position = QStyleOptionHeader::Middle;
            if (isEnabled())
                option.state |= QStyle::State_Enabled;
            if (window()->isActiveWindow())
                option.state |= QStyle::State_Active;
            if (highlightSections() && selection) {
                // A row with some selected cells gets State_On; a wholly selected one gets
                // State_Sunken as well, so a style can tell the two apart.
                if (selection->rowIntersectsSelection(row, view_.rootIndex()))
                    option.state |= QStyle::State_On;
                if (selection->isRowSelected(row, view_.rootIndex()))
                    option.state |= QStyle::State_Sunken;
            }
            style()->drawControl(QStyle::CE_Header, &option, &painter, this);
        }
    }

    // The base class would look for sections in its own layout, which is empty. The mouse is
    // mapped through the view's rows instead, and the header's signals are emitted by hand;
    // QTableView selects rows on sectionPressed and sectionEntered.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        pressed_ = view_.rowNearY(event->position().toPoint().y());
        if (pressed_ >= 0)
            emit sectionPressed(pressed_);
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (pressed_ < 0 || !(event->buttons() & Qt::LeftButton))
            return;
        // rowNearY() keeps a drag below the last row on that row. The comparison with pressed_
        // makes the signal come once for each change of row, not for each mouse move.
        const int row = view_.rowNearY(event->position().toPoint().y());
        if (row >= 0 && row != pressed_) {
            pressed_ = row;
            emit sectionEntered(row);
        }
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && pressed_ >= 0)
            emit sectionClicked(pressed_);
        pressed_ = -1;
    }

    // Qt sends this event in place of the second press, so it is treated as a press to keep quick
    // clicks from getting lost.
    void mouseDoubleClickEvent(QMouseEvent *event) override { mousePressEvent(event); }

private:
    ResultGridView &view_;
    int pressed_ = -1;
};

} // namespace

// pitch_ starts with the section size of the header that QTableView made, read before RowHeads
// takes that header's place.
ResultGridView::ResultGridView(QWidget *parent) : QTableView(parent), pitch_(verticalHeader()->defaultSectionSize())
{
    setVerticalHeader(new RowHeads(*this));
    setVerticalScrollMode(ScrollPerItem);
}

void ResultGridView::setRowPitch(int pixels)
{
    // At least 1, because heights and positions are divided by the pitch.
    pitch_ = std::max(pixels, 1);
    rowsChanged();
}

int ResultGridView::rowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }

int ResultGridView::topRow() const { return verticalScrollBar()->value(); }

// Whole rows only: a height of 105 with a pitch of 20 gives 5, leaving out the part-shown sixth.
// At least 1, so paging still moves in a very low viewport.
int ResultGridView::rowsInViewport() const { return std::max(1, viewport()->height() / pitch_); }

int ResultGridView::rowAtY(int y) const
{
    // Division rounds toward zero, so without this test y = -5 would count as the top row.
    if (y < 0)
        return -1;
    // With top row 10 and pitch 20, y = 45 gives 10 + 2 = row 12. The sum is made in 64 bits, as
    // the top row may be near int's end.
    const qint64 row = qint64(topRow()) + y / pitch_;
    return row < rowCount() ? int(row) : -1;
}

// For presses, drags and selections, which need a row even off the rows: a point above the
// viewport gives the top row, one below the last row gives that row. Only an empty table gives -1.
int ResultGridView::rowNearY(int y) const
{
    const int rows = rowCount();
    if (rows == 0)
        return -1;
    const int row = rowAtY(std::max(y, 0));
    return row >= 0 ? row : rows - 1;
}

// Finds the rows that area touches. With top row 10 and pitch 20, an area from y = 30 to 70 gives
// first 11, whose top is 20, and last 11 + 50 / 20 = 13. When no row lies at the area's top it
// returns false and leaves last unset.
bool ResultGridView::rowsIn(const QRect &area, int &first, int &last) const
{
    first = rowAtY(std::max(area.top(), 0));
    if (first < 0)
        return false;
    last = int(std::min<qint64>(rowCount() - 1, first + qint64(area.bottom() - rowTop(first)) / pitch_));
    return true;
}

int ResultGridView::rowTop(int row) const
{
    // With top row 0 and pitch 20, row 200000000 would lie at 4000000000 pixels, more than an int
    // holds. So the product is made in 64 bits and cut to kFarAway. Rows above the top give
    // negative values.
    return int(std::clamp(qint64(row - qint64(topRow())) * pitch_, -kFarAway, kFarAway));
}

void ResultGridView::setModel(QAbstractItemModel *next)
{
    // Only the connections made here are cut, not those of QTableView; an old model that lives on
    // would otherwise keep calling rowsChanged().
    for (const QMetaObject::Connection &connection : std::as_const(modelConnections_))
        disconnect(connection);
    modelConnections_.clear();
    // Comes before rowsChanged(), which counts the rows through model() and must meet the new one.
    QTableView::setModel(next);
    if (!next)
        return;
    // The row heads hear nothing of the model: the row count reaches the
    // scroll bar and the screen from here.
    const auto changed = [this] { rowsChanged(); };
    modelConnections_ = {
        connect(next, &QAbstractItemModel::rowsInserted, this, changed),
        connect(next, &QAbstractItemModel::rowsRemoved, this, changed),
        connect(next, &QAbstractItemModel::modelReset, this, changed),
        connect(next, &QAbstractItemModel::layoutChanged, this, changed),
    };
    rowsChanged();
}

// Setting the bars lowers topRow() when the model has become too short for it. Cells and heads are
// separate viewports, so each is asked to repaint.
void ResultGridView::rowsChanged()
{
    updateGeometries();
    viewport()->update();
    verticalHeader()->viewport()->update();
}

// Also answers for rows off screen, through rowTop(). The grid line takes the last pixel at the
// right and the bottom, so a pitch of 20 with a grid gives a height of 19. A hidden column or an
// index of another model gives an empty rectangle.
QRect ResultGridView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != model() || isColumnHidden(index.column()))
        return {};
    const int grid = showGrid() ? 1 : 0;
    const QHeaderView *top = horizontalHeader();
    return {top->sectionViewportPosition(index.column()), rowTop(index.row()),
            top->sectionSize(index.column()) - grid, pitch_ - grid};
}

QModelIndex ResultGridView::indexAt(const QPoint &point) const
{
    const int row = rowAtY(point.y());
    const int column = horizontalHeader()->logicalIndexAt(point.x());
    // Without a model rowCount() is 0 and row is -1, so this test also keeps the call below off a
    // null model.
    if (row < 0 || column < 0)
        return {};
    return model()->index(row, column, rootIndex());
}

// The pixels above the viewport, cut at INT_MAX because the product can exceed an int.
int ResultGridView::verticalOffset() const { return int(std::min<qint64>(qint64(topRow()) * pitch_, INT_MAX)); }

// Paints only the cells under the exposed rectangle, so the cost follows the screen and not the
// row count. The grid lines come in a second pass, on the pixels that the cell rectangles leave
// free.
void ResultGridView::paintEvent(QPaintEvent *event)
{
    const QAbstractItemModel *itemModel = model();
    if (!itemModel)
        return;
    const QHeaderView *top = horizontalHeader();
    const QRect area = event->rect();
    int firstRow = 0, lastRow = -1;
    if (!rowsIn(area, firstRow, lastRow) || top->count() == 0)
        return;
    int firstVisual = top->visualIndexAt(area.left());
    int lastVisual = top->visualIndexAt(area.right());
    // The header gives -1 where an edge lies outside its columns. The range then runs to its first
    // or last column, and the painter's clipping drops what falls outside the exposed part.
    if (firstVisual < 0)
        firstVisual = 0;
    if (lastVisual < 0)
        lastVisual = top->count() - 1;

    QPainter painter(viewport());
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    const int grid = showGrid() ? 1 : 0;
    const QItemSelectionModel *selection = selectionModel();
    const QModelIndex current = currentIndex();
    const bool focused = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    // Grows to the right edge of the last column drawn, so the row lines end with the columns
    // instead of crossing the empty space.
    int right = area.left();
    for (int row = firstRow; row <= lastRow; ++row) {
        const int y = rowTop(row);
        for (int visual = firstVisual; visual <= lastVisual; ++visual) {
            const int column = top->logicalIndex(visual);
            if (top->isSectionHidden(column))
                continue;
            const int x = top->sectionViewportPosition(column);
            const int width = top->sectionSize(column);
            right = std::max(right, x + width);
            const QModelIndex index = itemModel->index(row, column, rootIndex());
            QStyleOptionViewItem option = base;
            option.rect = QRect(x, y, width - grid, pitch_ - grid);
            if (selection && selection->isSelected(index))
                option.state |= QStyle::State_Selected;
            if (option.state & QStyle::State_Enabled)
                option.palette.setCurrentColorGroup(QPalette::Normal);
            if (focused && index == current)
                option.state |= QStyle::State_HasFocus;
            // The style's row background goes first, so that it lies under what the delegate
            // draws.
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, &painter, this);
            itemDelegateForIndex(index)->paint(&painter, option, index);
        }
    }
    if (!grid)
        return;
    // The style hint is an int that carries an ARGB colour, hence the cast.
    const QColor lines = QColor::fromRgba(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &base, this)));
    painter.setPen(QPen(lines, 0, gridStyle()));
    const int bottom = rowTop(lastRow) + pitch_ - 1;
    for (int row = firstRow; row <= lastRow; ++row) {
        // With a pitch of 20 the top row's cells cover y = 0 to 18 and its line lies at 19.
        const int y = rowTop(row) + pitch_ - 1;
        painter.drawLine(area.left(), y, right - 1, y);
    }
    for (int visual = firstVisual; visual <= lastVisual; ++visual) {
        const int column = top->logicalIndex(visual);
        if (top->isSectionHidden(column))
            continue;
        const int x = top->sectionViewportPosition(column) + top->sectionSize(column) - 1;
        painter.drawLine(x, area.top(), x, bottom);
    }
}

void ResultGridView::updateGeometries()
{
    // A scroll bar that comes or goes while the bars are set resizes the
    // viewport and asks again: the bars are set once more for the new size.
    if (inGeometries_) {
        geometriesAgain_ = true;
        return;
    }
    inGeometries_ = true;
    // Bounded, so a scroll bar that shows and hides in turn cannot keep this going for ever. One
    // pass is enough when no nested call came in.
    for (int pass = 0; pass < 3; ++pass) {
        geometriesAgain_ = false;
        fitScrollBars();
        if (!geometriesAgain_)
            break;
    }
    inGeometries_ = false;
}

void ResultGridView::fitScrollBars()
{
    QScrollBar *rowsBar = verticalScrollBar();
    // Remembered because the base pass may reset the bar. It is put back after the new range is
    // set, which cuts it when there are fewer rows now.
    const int top = rowsBar->value();
    {
        // QTableView places the heads and the corner and sets the column
        // scroll bar; the row scroll bar it would set from its (empty) row
        // header is set here.
        const QSignalBlocker quiet(rowsBar);
        QTableView::updateGeometries();
    }
    const int shown = rowsInViewport();
    // The greatest value is the top row that shows the last row whole: 100 rows with 5 shown give
    // 0 to 95.
    rowsBar->setRange(0, std::max(0, rowCount() - shown));
    rowsBar->setPageStep(shown);
    rowsBar->setSingleStep(1);
    rowsBar->setValue(top);
    // Comes after the row bar, whose coming or going changes the viewport width that is read
    // there.
    fitColumnScrollBar();
}

// QTableView sizes the column scroll bar as if the rows always fitted
// (its row header is empty); here it allows for the row scroll bar.
void ResultGridView::fitColumnScrollBar()
{
    const QHeaderView *top = horizontalHeader();
    const QSize most = maximumViewportSize();
    // most is the room with no scroll bars. When all rows and columns fit in it neither bar is
    // needed, so the full width counts; measuring the viewport here could let a bar still on
    // screen keep the other one needed.
    const bool allFit = most.width() >= top->length() && most.height() >= qint64(rowCount()) * pitch_;
    const int width = allFit ? most.width() : viewport()->width();
    QScrollBar *bar = horizontalScrollBar();
    if (horizontalScrollMode() == ScrollPerPixel) {
        bar->setPageStep(width);
        bar->setRange(0, std::max(0, top->length() - width));
        return;
    }
    const int visible = visibleColumnsBefore(top->count());
    // In this mode the bar counts shown columns. Widths of 100, 200, 200 and 200 in a view of 450
    // let the last two fit, so inView is 2 and the range 0 to 2. With no columns inView is 1 and
    // the range stays 0.
    const int inView = std::max(1, visible - visibleColumnsBefore(firstColumnThatFits(top->count() - 1, width)));
    bar->setRange(0, std::max(0, visible - inView));
    bar->setPageStep(inView);
    bar->setSingleStep(1);
}

// The row bar moves in rows, not pixels, so dy is not used as a distance: cells and heads are
// painted anew. Column scrolling is left to QTableView.
void ResultGridView::scrollContentsBy(int dx, int dy)
{
    if (dx)
        QTableView::scrollContentsBy(dx, 0);
    if (dy) {
        viewport()->update();
        verticalHeader()->viewport()->update();
    }
}

// Turns a visual index into a value of the column bar, which leaves hidden columns out: with
// visual column 1 hidden, index 3 gives 2.
int ResultGridView::visibleColumnsBefore(int visual) const
{
    const QHeaderView *top = horizontalHeader();
    int count = 0;
    for (int v = 0; v < visual; ++v)
        if (!top->isSectionHidden(top->logicalIndex(v)))
            ++count;
    return count;
}

// The leftmost shown column from which the shown columns up to `last` (a
// visual index) fit in width; `last` itself when not even it fits.
int ResultGridView::firstColumnThatFits(int last, int width) const
{
    const QHeaderView *top = horizontalHeader();
    int first = last;
    // Adds up widths from last toward the left; hidden columns take no room and never become the
    // result.
    for (int used = 0, visual = last; visual >= 0; --visual) {
        const int column = top->logicalIndex(visual);
        if (top->isSectionHidden(column))
            continue;
        used += top->sectionSize(column);
        if (used > width)
            break;
        first = visual;
    }
    return first;
}

// The column scrolled into view as QTableView does: wholly when it fits.
void ResultGridView::showColumn(int column)
{
    const QHeaderView *top = horizontalHeader();
    const int left = top->sectionViewportPosition(column);
    const int width = top->sectionSize(column);
    const int viewWidth = viewport()->width();
    QScrollBar *bar = horizontalScrollBar();
    if (horizontalScrollMode() == ScrollPerPixel) {
        // left is relative to the viewport, so a negative one is the distance to scroll back. On
        // the other side the overflow is added, but no more than left, so a column too wide for
        // the view shows its beginning. With left 500, width 200 and a view of 600 the bar moves
        // by 100.
        if (left < 0)
            bar->setValue(bar->value() + left);
        else if (left + width > viewWidth)
            bar->setValue(bar->value() + std::min(left, left + width - viewWidth));
        return;
    }
    const int visual = top->visualIndex(column);
    // A column that starts left of the view, or is wider than it, becomes the first one shown. One
    // cut off at the right moves the view only as far as it takes to show it whole.
    if (left < 0 || width > viewWidth) {
        bar->setValue(visibleColumnsBefore(visual));
    } else if (left + width > viewWidth) {
        bar->setValue(visibleColumnsBefore(firstColumnThatFits(visual, viewWidth)));
    }
}

void ResultGridView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model())
        return;
    const int row = index.row();
    const int shown = rowsInViewport();
    int top = topRow();
    switch (hint) {
    // Moves as little as possible: with top row 10 and 5 rows shown, rows 10 to 14 change nothing,
    // and row 15 makes the top row 11.
    case EnsureVisible:
        if (row < top)
            top = row;
        else if (row >= top + shown)
            top = row - shown + 1;
        break;
    case PositionAtTop: top = row; break;
    case PositionAtBottom: top = row - shown + 1; break;
    case PositionAtCenter: top = row - shown / 2; break;
    }
    // Near the start the wanted top can be negative: row 2 centred among 10 shown gives -3. Past
    // the end the bar's own range cuts it.
    verticalScrollBar()->setValue(std::max(top, 0));
    if (!isColumnHidden(index.column()))
        showColumn(index.column());
    update(index);
}

// Returns the cell a key leads to and changes nothing itself. Columns are stepped through in
// visual order, so the keys follow the screen when columns have been moved, and hidden ones are
// passed over.
QModelIndex ResultGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QAbstractItemModel *itemModel = model();
    const QHeaderView *top = horizontalHeader();
    const int rows = rowCount(), columns = top->count();
    // Ensures at least one shown column, without which firstVisual and lastVisual would be -1.
    if (!itemModel || rows == 0 || columns == 0 || columns == top->hiddenSectionCount())
        return {};
    // The next shown column from a visual index in a direction, -1 past the ends.
    const auto step = [top, columns](int visual, int direction) {
        do
            visual += direction;
        while (visual >= 0 && visual < columns && top->isSectionHidden(top->logicalIndex(visual)));
        return visual < columns ? visual : -1;
    };
    const int firstVisual = step(-1, 1);
    const int lastVisual = [&] {
        int v = columns;
        while (--v >= 0 && top->isSectionHidden(top->logicalIndex(v))) {
        }
        return v;
    }();
    const QModelIndex current = currentIndex();
    // With no current cell, whatever the key, the move goes to the first shown cell.
    if (!current.isValid())
        return itemModel->index(0, top->logicalIndex(firstVisual), rootIndex());
    int row = current.row();
    int visual = top->visualIndex(current.column());
    switch (action) {
    case MoveUp: row = std::max(row - 1, 0); break;
    case MoveDown: row = std::min(row + 1, rows - 1); break;
    case MovePageUp: row = std::max(row - rowsInViewport(), 0); break;
    case MovePageDown: row = std::min(row + rowsInViewport(), rows - 1); break;
    case MoveLeft:
    // At the first shown column MoveLeft stays, while MovePrevious goes on to the last shown
    // column of the row above. In the table's first cell neither moves. MoveRight and MoveNext
    // mirror this at the other end.
    case MovePrevious: {
        const int before = step(visual, -1);
        if (before >= 0)
            visual = before;
        else if (action == MovePrevious && row > 0) {
            --row;
            visual = lastVisual;
        }
        break;
    }
    case MoveRight:
    case MoveNext: {
        const int after = step(visual, 1);
        if (after >= 0)
            visual = after;
        else if (action == MoveNext && row < rows - 1) {
            ++row;
            visual = firstVisual;
        }
        break;
    }
    case MoveHome:
        visual = firstVisual;
        if (modifiers & Qt::ControlModifier)
            row = 0;
        break;
    case MoveEnd:
        visual = lastVisual;
        if (modifiers & Qt::ControlModifier)
            row = rows - 1;
        break;
    }
    return itemModel->index(row, top->logicalIndex(visual), rootIndex());
}

void ResultGridView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    const QAbstractItemModel *itemModel = model();
    const int rows = rowCount();
    const QHeaderView *top = horizontalHeader();
    if (!itemModel || !selectionModel() || rows == 0 || top->count() == 0)
        return;
    // A drag up or to the left gives a rectangle with its corners swapped; the code below needs
    // top and left first.
    const QRect area = rect.normalized();
    const auto columnNear = [&](int x) {
        const int column = top->logicalIndexAt(x);
        if (column >= 0)
            return column;
        // Beside the columns the nearest end in visual order is taken, so a drag into the empty
        // space still selects up to the edge.
        return x < 0 ? top->logicalIndex(0) : top->logicalIndex(top->count() - 1);
    };
    // These are logical indexes, and after columns are moved the left one can be the greater; a
    // selection range needs the smaller first, hence the min and max below.
    const int left = columnNear(area.left()), right = columnNear(area.right());
    selectionModel()->select(QItemSelection(itemModel->index(rowNearY(area.top()), std::min(left, right), rootIndex()),
                                            itemModel->index(rowNearY(area.bottom()), std::max(left, right), rootIndex())),
                             command);
}

// Only the part on screen: a selection may span millions of rows.
QRegion ResultGridView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const int first = topRow();
    // One row beyond the whole rows, for the part-shown one at the bottom.
    const int last = first + rowsInViewport();
    const QHeaderView *top = horizontalHeader();
    for (const QItemSelectionRange &range : selection) {
        if (!range.isValid() || range.model() != model())
            continue;
        const int upper = std::max(range.top(), first), lower = std::min(range.bottom(), last);
        if (upper > lower)
            continue;
        for (int column = range.left(); column <= range.right(); ++column) {
            if (top->isSectionHidden(column))
                continue;
            // One rectangle for each shown column covers all its rows in sight: rows 12 to 14 at a
            // pitch of 20 make it 60 high.
            region += QRect(top->sectionViewportPosition(column), rowTop(upper), top->sectionSize(column),
                            (lower - upper + 1) * pitch_);
        }
    }
    return region;
}

void ResultGridView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTableView::selectionChanged(selected, deselected);
    // The heads draw the view's selection but have no selection model on the view's model that
    // would tell them of changes, so they are repainted from here.
    verticalHeader()->viewport()->update();
}

void ResultGridView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    verticalHeader()->viewport()->update();
}

int ResultGridView::sizeHintForRow(int) const { return pitch_; }

// From the rows on screen, as QTableView does.
int ResultGridView::sizeHintForColumn(int column) const
{
    const QAbstractItemModel *itemModel = model();
    if (!itemModel)
        return -1;
    // Applies the style and font before anything is measured, as this may be asked before the view
    // is first shown.
    ensurePolished();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int first = topRow();
    const int last = std::min(rowCount() - 1, first + rowsInViewport());
    int hint = 0;
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = itemModel->index(row, column, rootIndex());
        hint = std::max(hint, itemDelegateForIndex(index)->sizeHint(option, index).width());
    }
    // Makes up for the grid pixel that the cell's rectangle leaves out. A model with no rows gives
    // just this pixel, or 0 without a grid.
    return hint + (showGrid() ? 1 : 0);
}

QSize ResultGridView::viewportSizeHint() const
{
    // The height is worked out in 64 bits and cut at INT_MAX, since rows times pitch can exceed an
    // int.
    return {horizontalHeader()->length(), int(std::min<qint64>(qint64(rowCount()) * pitch_, INT_MAX))};
}

} // namespace vantrel
