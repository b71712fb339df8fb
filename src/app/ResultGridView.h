#pragma once

#include <QTableView>

namespace vantrel {

// The result grid's view. Every row has the same height, so where a row lies
// is worked out from its number, never kept: the view holds nothing per row,
// and a result of tens of millions of rows grows without the view walking
// all of its rows at each growth. (A plain QTableView keeps an entry per row
// in its row header and recomputes every position after each insert: 160 MB
// and a fifth of a second at 20 million rows.)
//
// For everything else it is a QTableView: the column header and its widths,
// the corner button, the delegate, the selection model, the keys, and the
// table interface screen readers use. The row heads are drawn for the rows
// on screen and report presses and drags as a header's sectionPressed and
// sectionEntered. QTableView's row functions that read its row header
// (rowAt, rowHeight, rowViewportPosition) do not apply here: use rowAtY,
// rowPitch and visualRect.
class ResultGridView : public QTableView {
    Q_OBJECT
public:
    explicit ResultGridView(QWidget *parent = nullptr);

    int rowPitch() const { return pitch_; }
    void setRowPitch(int pixels);
    // The row at a viewport y, -1 when no row is there.
    int rowAtY(int y) const;
    // The same, but beyond the rows the nearest one; -1 only without rows.
    int rowNearY(int y) const;
    // The rows a viewport area reaches; false when it reaches none.
    bool rowsIn(const QRect &area, int &first, int &last) const;
    // The viewport y of a row's top edge (negative above the first row shown).
    int rowTop(int row) const;
    int topRow() const;

    void setModel(QAbstractItemModel *model) override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    int sizeHintForRow(int row) const override;
    int sizeHintForColumn(int column) const override;
    QSize viewportSizeHint() const override;

private:
    int rowCount() const;
    // Rows wholly inside the viewport, at least one.
    int rowsInViewport() const;
    void rowsChanged();
    void fitScrollBars();
    void fitColumnScrollBar();
    void showColumn(int column);
    int visibleColumnsBefore(int visual) const;
    int firstColumnThatFits(int last, int width) const;

    int pitch_;
    bool inGeometries_ = false;
    bool geometriesAgain_ = false;
    QList<QMetaObject::Connection> modelConnections_;
};

} // namespace vantrel
