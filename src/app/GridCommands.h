#pragma once

#include <QModelIndex>
#include <QObject>

class QAction;

namespace vantrel {

class Form1;

// The result grid's context menu (Rmenu: copy the current cell, the
// selected rows or columns; empty the selected columns; remove the selected
// rows), the direct-edit grid's Undo, and the result grid's selection as
// the grid keeps it: the cell pressed is the current cell, the selection's
// far corner its end (above or left of it when dragged that way); a header
// cell selects its column from row 1 down, the cell at the left end of a
// row selects the row.
class GridCommands : public QObject {
    Q_OBJECT
public:
    explicit GridCommands(Form1 &window);

    QAction *CopyCurrentCellData = nullptr;
    QAction *CopySelectRowstoClipboard = nullptr;
    QAction *CopyCurrentColumntoClipboard = nullptr;
    QAction *DeleteRow = nullptr;
    QAction *DeleteColumn = nullptr;
    QAction *Undo = nullptr;

    void copyCurrentCell();
    void copySelectedRows();
    void copySelectedColumns();
    void deleteSelectedRows();
    void deleteSelectedColumns();
    void undo();

private:
    void syncSelection();
    void selectRowFrom(int viewRow);

    Form1 &w_;
    int anchorRow_ = -1, anchorCol_ = -1; // where the selection started (view coordinates)
};

} // namespace vantrel
