#include "GridSelection.h"

#include "AppError.h"
#include "ResultGrid.h"
#include "ResultGridView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <climits>

namespace vantrel {

namespace {

// The grid's fields start in this column; the two before it hold no text.
constexpr int kFirstField = 2;

// Whether the ranges cover exactly their bounding rectangle, once each.
bool oneRectangle(const QItemSelection &selection, QItemSelectionRange &bounds)
{
    int top = INT_MAX, bottom = -1, left = INT_MAX, right = -1;
    // Counted in 64 bits because the product can pass the int range: 100,000 rows by 50,000
    // columns are 5,000,000,000 cells.
    qint64 cells = 0;
    for (const QItemSelectionRange &range : selection) {
        top = std::min(top, range.top());
        bottom = std::max(bottom, range.bottom());
        left = std::min(left, range.left());
        right = std::max(right, range.right());
        cells += qint64(range.height()) * range.width();
    }
    // No range was seen, so there is no first() to take the model from.
    if (bottom < 0)
        return false;
    const QAbstractItemModel *model = selection.first().model();
    bounds = QItemSelectionRange(model->index(top, left, selection.first().parent()),
                                 model->index(bottom, right, selection.first().parent()));
    // A smaller count means a gap in the bounding rectangle. bounds is already filled at this
    // point, so it has a meaning for the caller only when the result is true.
    if (cells != qint64(bottom - top + 1) * (right - left + 1))
        return false;
    // An equal count is not enough, since an overlap can hide a gap: columns 0, 0 and 2 of one row
    // count three cells in a bounding width of three, yet column 1 is missing.
    for (qsizetype i = 0; i < selection.size(); ++i)
        for (qsizetype j = i + 1; j < selection.size(); ++j)
            if (selection.at(i).intersects(selection.at(j)))
                return false;
    return true;
}

// The row or column a coordinate falls on, the nearest one beyond the
// edges; at is the index found there (-1 when none).
int nearest(int at, int coordinate, int extent, int first, int last, int count)
{
    // count must be above 0, which cellAt() checks first; with 0 the last return would give -1.
    if (at >= 0)
        return at;
    // Before the edge the answer is one step ahead of the first visible index, so a drag held
    // there moves on one row or column with each move event. With row 10 at the top, y = -5 gives
    // row 9; at row 0 it stays 0.
    if (coordinate < 0)
        return first >= 0 ? std::max(first - 1, 0) : 0;
    // The same beyond the far edge: with row 29 at the bottom the answer is row 30, or the last
    // row if there is no row 30.
    if (coordinate >= extent && last >= 0)
        return std::min(last + 1, count - 1);
    // What remains is the blank space after the last row or column, or a far edge that itself lies
    // in that space, so the last index is the nearest.
    return count - 1;
}

} // namespace

GridSelection::GridSelection(ResultGridView &view, ResultGrid &grid, QObject *parent)
    : QObject(parent), view_(view), grid_(grid)
{
    view_.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_.setSelectionBehavior(QAbstractItemView::SelectItems);
    // Two filters are needed because key presses arrive at the view itself and mouse events at its
    // viewport.
    view_.installEventFilter(this);
    view_.viewport()->installEventFilter(this);

    QHeaderView *top = view_.horizontalHeader();
    QHeaderView *left = view_.verticalHeader();
    // The heads select through this class alone: the view's own handling
    // would toggle pieces with Ctrl and extend from an anchor of its own.
    for (QHeaderView *head : {top, left}) {
        disconnect(head, &QHeaderView::sectionPressed, &view_, nullptr);
        disconnect(head, &QHeaderView::sectionEntered, &view_, nullptr);
        // sectionPressed carries no modifiers. The filter sees the press before the head does, so
        // headModifiers_ is up to date when the signal arrives.
        head->viewport()->installEventFilter(this);
    }
    connect(top, &QHeaderView::sectionPressed, this, [this](int col) { headPressed(Span::Columns, col); });
    connect(top, &QHeaderView::sectionEntered, this, [this](int col) { headEntered(Span::Columns, col); });
    connect(left, &QHeaderView::sectionPressed, this, [this](int row) { headPressed(Span::Rows, row); });
    connect(left, &QHeaderView::sectionEntered, this, [this](int row) { headEntered(Span::Rows, row); });

    // These connections belong to the selection model and model the view has now, so the view
    // needs its model before this object is made, and a later setModel() would not be followed.
    QItemSelectionModel *selection = view_.selectionModel();
    connect(selection, &QItemSelectionModel::selectionChanged, this, &GridSelection::followView);
    connect(selection, &QItemSelectionModel::currentChanged, this, &GridSelection::followView);
    // Rows or columns gone or a new result: what was kept no longer names
    // the same cells; the view's selection is taken as it stands.
    QAbstractItemModel *model = view_.model();
    connect(model, &QAbstractItemModel::modelReset, this, &GridSelection::forget);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &GridSelection::forget);
    connect(model, &QAbstractItemModel::columnsRemoved, this, &GridSelection::forget);
    connect(model, &QAbstractItemModel::layoutChanged, this, &GridSelection::forget);
}

bool GridSelection::eventFilter(QObject *watched, QEvent *event)
{
    // Only the view's input is looked at, and only then is the view asked
    // anything: its viewport still sends events while the view is being
    // destroyed, when it is no view.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
        break;
    default:
        return false;
    }
    if (!view_.model())
        return false;
    if (watched == view_.viewport())
        return event->type() != QEvent::KeyPress && viewportMouse(static_cast<QMouseEvent *>(event));
    if (watched == &view_ && event->type() == QEvent::KeyPress)
        return key(static_cast<QKeyEvent *>(event));
    if (event->type() == QEvent::MouseButtonPress)
        headModifiers_ = static_cast<QMouseEvent *>(event)->modifiers(); // a head, pressed
    return false;
}

bool GridSelection::viewportMouse(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    int row = -1, col = -1;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // cellAt() alone would move a press in blank space to the nearest cell, which is wanted
        // for a drag but not for a press. indexAt() first makes sure that a real cell was hit.
        const bool onCell = view_.indexAt(at).isValid() && cellAt(at, row, col);
        if (event->button() == Qt::RightButton) {
            // The context menu follows; it works on the selection it was
            // opened in.
            if (onCell && !inside(row, col))
                start(row, col, col == 0 ? Span::Rows : Span::Cells);
            // Consumed even when nothing changed, because the view's own press handling could
            // replace the selection the menu is meant for.
            return true;
        }
        if (event->button() != Qt::LeftButton)
            return false;
        view_.setFocus(Qt::MouseFocusReason);
        if (!onCell)
            return true;
        // Shift leaves the anchor and the span as they are and moves just the end. A plain press
        // starts anew, and in column 0 it takes the whole row.
        if ((event->modifiers() & Qt::ShiftModifier) && valid())
            extendTo(row, col);
        else
            start(row, col, col == 0 ? Span::Rows : Span::Cells);
        dragging_ = true;
        return true;
    }
    case QEvent::MouseMove:
        // dragging_ is set only by a left press on a cell, so a drag begun in blank space selects
        // nothing. The button state is tested too, in case the release never arrived here.
        if (dragging_ && (event->buttons() & Qt::LeftButton) && cellAt(at, row, col)) {
            extendTo(row, col);
            // The end can be one row or column outside the visible part; scrolling to it lets the
            // next move event go one further.
            view_.scrollTo(view_.model()->index(endRow_, endCol_));
        }
        // Hovering is the view's; a move with a button down is a drag of ours.
        return event->buttons() != Qt::NoButton;
    case QEvent::MouseButtonRelease:
        if (event->button() == Qt::LeftButton)
            dragging_ = false;
        return true;
    default:
        return false;
    }
}

bool GridSelection::key(QKeyEvent *event)
{
    if (event->matches(QKeySequence::SelectAll)) {
        start(0, 0, Span::All);
        return true;
    }
    if (!(event->modifiers() & Qt::ShiftModifier))
        return false; // moves of the current cell are the view's, followed below
    const int key = event->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Left && key != Qt::Key_Right &&
        key != Qt::Key_PageUp && key != Qt::Key_PageDown && key != Qt::Key_Home && key != Qt::Key_End)
        return false;
    const QAbstractItemModel *model = view_.model();
    const int rows = model->rowCount(), cols = model->columnCount();
    if (rows == 0 || cols == 0)
        return true;
    if (!valid()) {
        const QModelIndex current = view_.currentIndex();
        start(current.isValid() ? current.row() : 0, current.isValid() ? current.column() : 0, Span::Cells);
    }
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int page = std::max(1, view_.viewport()->height() / view_.rowPitch() - 1);
    int row = endRow_, col = endCol_;
    switch (key) {
    case Qt::Key_Up: --row; break;
    case Qt::Key_Down: ++row; break;
    case Qt::Key_Left: --col; break;
    case Qt::Key_Right: ++col; break;
    case Qt::Key_PageUp: row -= page; break;
    case Qt::Key_PageDown: row += page; break;
    case Qt::Key_Home:
        col = 0;
        if (ctrl)
            row = 0;
        break;
    case Qt::Key_End:
        col = cols - 1;
        if (ctrl)
            row = rows - 1;
        break;
    }
    extendTo(std::clamp(row, 0, rows - 1), std::clamp(col, 0, cols - 1));
    view_.scrollTo(model->index(endRow_, endCol_));
    return true;
}

void GridSelection::headPressed(Span span, int section)
{
    if (section < 0)
        return;
    // Shift widens only a selection of the same kind. Shift on a column head after cells or rows
    // were selected starts a new column selection.
    if ((headModifiers_ & Qt::ShiftModifier) && valid() && span_ == span) {
        headEntered(span, section);
        return;
    }
    if (span == Span::Columns)
        start(0, section, span);
    else
        start(section, 0, span);
}

void GridSelection::headEntered(Span span, int section)
{
    // The span test keeps a pass over the other head from changing a selection that was not
    // started there.
    if (section < 0 || !valid() || span_ != span)
        return;
    // The unchanged coordinate is passed only to fill the argument; extendTo() ignores it for this
    // span.
    if (span == Span::Columns)
        extendTo(endRow_, section);
    else
        extendTo(section, endCol_);
}

void GridSelection::start(int row, int col, Span span)
{
    const QAbstractItemModel *model = view_.model();
    const int rows = model->rowCount(), cols = model->columnCount();
    if (rows == 0 || cols == 0)
        return;
    span_ = span;
    switch (span) {
    case Span::Cells:
        anchorRow_ = endRow_ = row;
        anchorCol_ = endCol_ = col;
        break;
    case Span::Rows: // from the first cell after the row head to the last column
        anchorRow_ = endRow_ = row;
        anchorCol_ = std::min(1, cols - 1);
        endCol_ = cols - 1;
        break;
    case Span::Columns: // from the first data row to the last
        anchorCol_ = endCol_ = col;
        anchorRow_ = 0;
        endRow_ = rows - 1;
        break;
    case Span::All: // from the first field of the first row to the last field of the last
        anchorRow_ = 0;
        anchorCol_ = std::min(kFirstField, cols - 1);
        endRow_ = rows - 1;
        endCol_ = cols - 1;
        break;
    }
    applying_ = true;
    view_.selectionModel()->setCurrentIndex(model->index(anchorRow_, anchorCol_), QItemSelectionModel::NoUpdate);
    applying_ = false;
    show();
}

void GridSelection::extendTo(int row, int col)
{
    if (!valid()) {
        start(row, col, Span::Cells);
        return;
    }
    if (span_ == Span::All)
        span_ = Span::Cells; // Shift+click after Ctrl+A: cells from the first field on
    if (span_ != Span::Columns)
        endRow_ = row;
    if (span_ != Span::Rows)
        endCol_ = col;
    show();
}

GridSelection::Rect GridSelection::rect() const
{
    Rect r{std::min(anchorRow_, endRow_), std::max(anchorRow_, endRow_), std::min(anchorCol_, endCol_),
           std::max(anchorCol_, endCol_)};
    if (span_ == Span::Rows || span_ == Span::All)
        r.left = 0; // the row heads are part of a row's selection
    return r;
}

// False after forget(), which sets -1, and also when the model has become smaller than the stored
// cells.
bool GridSelection::valid() const
{
    const QAbstractItemModel *model = view_.model();
    const int rows = model->rowCount(), cols = model->columnCount();
    return anchorRow_ >= 0 && anchorRow_ < rows && endRow_ >= 0 && endRow_ < rows && anchorCol_ >= 0 &&
           anchorCol_ < cols && endCol_ >= 0 && endCol_ < cols;
}

bool GridSelection::inside(int row, int col) const
{
    if (!valid())
        return false;
    const Rect r = rect();
    return row >= r.top && row <= r.bottom && col >= r.left && col <= r.right;
}

void GridSelection::show()
{
    const QAbstractItemModel *model = view_.model();
    const Rect r = rect();
    applying_ = true;
    // ClearAndSelect replaces the old selection in one step, so the view holds this single
    // rectangle afterwards.
    view_.selectionModel()->select(QItemSelection(model->index(r.top, r.left), model->index(r.bottom, r.right)),
                                   QItemSelectionModel::ClearAndSelect);
    applying_ = false;
    publish();
}

// Hands over the anchor and end themselves, not the ordered rectangle, so the direction is kept.
// For a Rows span the columns therefore start at the anchor column, without the row head that
// rect() adds for the view.
void GridSelection::publish()
{
    try {
        grid_.setCurrentCell(anchorRow_ + 1, anchorCol_);
        grid_.setSelectionEnd(endRow_ + 1, endCol_);
    } catch (const AppError &) {
        // A view that is catching up with a changed grid.
    }
}

// The view changed its selection or current cell itself (an arrow key, a
// click of the corner button, rows removed): the grid follows when
// the result is one rectangle, otherwise the selection goes back to ours.
void GridSelection::followView()
{
    if (applying_ || !view_.model())
        return;
    QItemSelectionModel *model = view_.selectionModel();
    const QModelIndex current = model->currentIndex();
    const QItemSelection selection = model->selection();
    if (selection.isEmpty()) {
        if (current.isValid()) {
            span_ = Span::Cells;
            anchorRow_ = endRow_ = current.row();
            anchorCol_ = endCol_ = current.column();
            publish();
        }
        return;
    }
    QItemSelectionRange bounds;
    if (!oneRectangle(selection, bounds)) {
        if (valid())
            show();
        else if (current.isValid())
            start(current.row(), current.column(), Span::Cells);
        return;
    }
    const int top = bounds.top(), bottom = bounds.bottom(), left = bounds.left(), right = bounds.right();
    const auto within = [&](int r, int c) { return r >= top && r <= bottom && c >= left && c <= right; };
    if (valid()) {
        const Rect ours = rect();
        if (ours.top == top && ours.bottom == bottom && ours.left == left && ours.right == right)
            return; // ours, unchanged
    }
    if (top == 0 && left == 0 && bottom == view_.model()->rowCount() - 1 &&
        right == view_.model()->columnCount() - 1) {
        start(0, 0, Span::All); // the corner button
        return;
    }
    if (!valid() || !within(anchorRow_, anchorCol_)) {
        const bool atCurrent = current.isValid() && within(current.row(), current.column());
        anchorRow_ = atCurrent ? current.row() : top;
        anchorCol_ = atCurrent ? current.column() : left;
    }
    span_ = Span::Cells;
    endRow_ = (anchorRow_ - top <= bottom - anchorRow_) ? bottom : top;
    endCol_ = (anchorCol_ - left <= right - anchorCol_) ? right : left;
    publish();
}

bool GridSelection::cellAt(QPoint at, int &row, int &col) const
{
    const QAbstractItemModel *model = view_.model();
    const int rows = model->rowCount(), cols = model->columnCount();
    // row and col are left untouched here, so callers must test the result before using them.
    if (rows == 0 || cols == 0)
        return false;
    const QWidget *viewport = view_.viewport();
    // The rows at the first and last pixel of the viewport tell nearest() what is visible now, so
    // the answer follows the scroll position.
    row = nearest(view_.rowAtY(at.y()), at.y(), viewport->height(), view_.rowAtY(0),
                  view_.rowAtY(viewport->height() - 1), rows);
    col = nearest(view_.columnAt(at.x()), at.x(), viewport->width(), view_.columnAt(0),
                  view_.columnAt(viewport->width() - 1), cols);
    return true;
}

} // namespace vantrel
