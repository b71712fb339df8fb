#pragma once

#include "Task.h"

#include <QModelIndex>
#include <QObject>

class QAction;

namespace vantrel {

class Form1;

// The result grid's context menu (Rmenu: copy the current cell, the
// selected rows or columns; empty the selected columns; remove the selected
// rows) and the direct-edit grid's Undo. The selection they work on is kept
// by GridSelection.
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
    Task<> copySelectedRows();
    Task<> copySelectedColumns();
    Task<> deleteSelectedRows();
    Task<> deleteSelectedColumns();
    void undo();

private:
    Form1 &w_;
};

} // namespace vantrel
