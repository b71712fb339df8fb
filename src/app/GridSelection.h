#pragma once

#include <QObject>

class QEvent;
class QKeyEvent;
class QMouseEvent;

namespace vantrel {

class ResultGrid;
class ResultGridView;

// The result grid's selection as the user makes it with the mouse and the
// keyboard: always one rectangle, from the cell where it started (the
// grid's current cell) to the cell where the drag, Shift+click or
// Shift+arrow ended (the grid's selection end, which may lie above or left
// of the start).
//
// - A cell pressed starts a selection there; dragging or Shift+click moves
//   its end. Ctrl+click starts a new selection like a plain click: a
//   selection of pieces that do not form one rectangle cannot be made.
// - A header cell selects its column from the first data row to the last,
//   the cell at the left end of a row (or its row head) selects the row
//   across every column; dragging or Shift+click over more heads widens it.
// - A right click inside the selection keeps it (the context menu works on
//   it); outside, it selects the cell it hit first.
// - Shift with the arrows, Page Up/Down and Home/End moves the end; other
//   keys move the current cell as the view does.
// - Ctrl+A (or the corner button) selects every row and field as one
//   rectangle from the first field of the first row to the last field of
//   the last row, whichever cell was current, so the grid's commands see
//   all of what is shown selected.
//
// View row r is grid row r + 1; view and grid columns are the same.
class GridSelection : public QObject {
    Q_OBJECT
public:
    GridSelection(ResultGridView &view, ResultGrid &grid, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Span { Cells, Rows, Columns, All };

    bool viewportMouse(QMouseEvent *event);
    bool key(QKeyEvent *event);
    void headPressed(Span span, int section);
    void headEntered(Span span, int section);

    void start(int row, int col, Span span);
    void extendTo(int row, int col);
    void show();
    void publish();
    void followView();
    void forget() { anchorRow_ = anchorCol_ = endRow_ = endCol_ = -1; }
    bool valid() const;
    bool inside(int row, int col) const;
    struct Rect {
        int top, bottom, left, right;
    };
    Rect rect() const;
    // The cell under a viewport point, the nearest one when the point lies
    // outside the cells (a drag beyond the edge).
    bool cellAt(QPoint at, int &row, int &col) const;

    ResultGridView &view_;
    ResultGrid &grid_;
    Span span_ = Span::Cells;
    int anchorRow_ = -1, anchorCol_ = -1; // where the selection started (view coordinates)
    int endRow_ = -1, endCol_ = -1;       // where it ends
    bool dragging_ = false;
    bool keptRightPress_ = false; // a right press inside the selection, its release is ours too
    bool applying_ = false;       // the view's selection is being set from ours
    Qt::KeyboardModifiers headModifiers_;
};

} // namespace vantrel
