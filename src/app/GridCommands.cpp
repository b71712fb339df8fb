#include "GridCommands.h"
#include "ShowFailure.h"

#include "AppError.h"
#include "Dialogs.h"
#include "DirectEditModel.h"
#include "WorkRegistry.h"
#include "EventLoop.h"
#include "Form1.h"
#include "FormFile.h"
#include "GridText.h"
#include "ResultGrid.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>

namespace vantrel {

namespace {

QAction *item(QMenu *menu, const char *name, const QString &caption)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    return action;
}

void setClipboard(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

// Shows the command's refusal or puts its text on the clipboard.
void apply(const GridCommandResult &result)
{
    if (result.refusal)
        dialogs().message(*result.refusal);
    else if (result.clipboard)
        setClipboard(*result.clipboard);
}

const GridYield kYield = [] { yieldSliced(); };

} // namespace

GridCommands::GridCommands(Form1 &window) : QObject(&window), w_(window)
{
    QMenu *r = w_.Rmenu;
    CopyCurrentCellData = item(r, "CopyCurrentCellData", QStringLiteral("Copy Current Cell to Clipboard"));
    r->addSeparator();
    CopySelectRowstoClipboard = item(r, "CopySelectRowstoClipboard", QStringLiteral("Copy Selected Rows to Clipboard"));
    CopyCurrentColumntoClipboard =
        item(r, "CopyCurrentColumntoClipboard", QStringLiteral("Copy Selected Columns to Clipboard"));
    r->addSeparator();
    DeleteRow = item(r, "DeleteRow", QStringLiteral("Delete the Selected Rows"));
    DeleteColumn = item(r, "DeleteColumn", QStringLiteral("Delete the Selected Columns"));
    Undo = item(w_.UndoMenu, "Undo", QStringLiteral("Undo "));

    // The commands that walk the grid yield on the way: each is work that
    // holds the grid, never started while a run fills it or an export or
    // another command reads it.
    const auto work = [this](QAction *item, void (GridCommands::*handler)()) {
        connect(item, &QAction::triggered, this, [this, item, handler] {
            w_.startWork(item->text().trimmed(), {Claim::GridRead},
                         {Claim::GridRead, Claim::Run, Claim::Import}, [this, handler] { (this->*handler)(); });
        });
    };
    connect(CopyCurrentCellData, &QAction::triggered, this, &GridCommands::copyCurrentCell);
    work(CopySelectRowstoClipboard, &GridCommands::copySelectedRows);
    work(CopyCurrentColumntoClipboard, &GridCommands::copySelectedColumns);
    work(DeleteRow, &GridCommands::deleteSelectedRows);
    work(DeleteColumn, &GridCommands::deleteSelectedColumns);
    connect(Undo, &QAction::triggered, this, &GridCommands::undo);

    QTableView *view = w_.MSFlexGrid1;
    // Over the result grid the pointer is the arrow.
    view->viewport()->setCursor(Qt::ArrowCursor);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectItems);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint &at) { w_.Rmenu->popup(view->viewport()->mapToGlobal(at)); });
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &GridCommands::syncSelection);
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, &GridCommands::syncSelection);
    connect(view, &QAbstractItemView::pressed, this, [this](const QModelIndex &index) {
        if (index.column() == 0) {
            selectRowFrom(index.row());
            return;
        }
        anchorRow_ = index.row();
        anchorCol_ = index.column();
        syncSelection();
    });
    connect(view->horizontalHeader(), &QHeaderView::sectionPressed, this, [this](int column) {
        anchorRow_ = 0;
        anchorCol_ = column;
        syncSelection();
    });
    connect(view->verticalHeader(), &QHeaderView::sectionPressed, this, [this](int row) { selectRowFrom(row); });
}

void GridCommands::selectRowFrom(int viewRow)
{
    w_.MSFlexGrid1->selectRow(viewRow);
    anchorRow_ = viewRow;
    anchorCol_ = 1;
    syncSelection();
}

// The grid's current cell and selection end follow the view: the anchor
// (the cell or header pressed) is the current cell, the far corner of the
// selected rectangle its end. View row r is grid row r + 1.
void GridCommands::syncSelection()
{
    ResultGrid &grid = w_.grid();
    QItemSelectionModel *model = w_.MSFlexGrid1->selectionModel();
    const QModelIndex current = model->currentIndex();
    const QItemSelection selection = model->selection();
    try {
        if (selection.isEmpty()) {
            if (current.isValid())
                grid.setCurrentCell(current.row() + 1, current.column());
            return;
        }
        int top = INT_MAX, bottom = -1, left = INT_MAX, right = -1;
        for (const QItemSelectionRange &range : selection) {
            top = std::min(top, range.top());
            bottom = std::max(bottom, range.bottom());
            left = std::min(left, range.left());
            right = std::max(right, range.right());
        }
        int row = anchorRow_, col = anchorCol_;
        const auto inside = [&](int r, int c) { return r >= top && r <= bottom && c >= left && c <= right; };
        if (!inside(row, col)) {
            row = current.isValid() && inside(current.row(), current.column()) ? current.row() : top;
            col = current.isValid() && inside(current.row(), current.column()) ? current.column() : left;
        }
        const int rowSel = (row - top <= bottom - row) ? bottom : top;
        const int colSel = (col - left <= right - col) ? right : left;
        grid.setCurrentCell(row + 1, col);
        grid.setSelectionEnd(rowSel + 1, colSel);
    } catch (const AppError &) {
        // A selection of a view that is catching up with a changed grid.
    }
}

void GridCommands::copyCurrentCell()
{
    try {
        setClipboard(w_.grid().currentText());
    } catch (const AppError &error) {
        showFailure(error);
    }
}

void GridCommands::copySelectedRows()
{
    try {
        apply(vantrel::copySelectedRows(w_.grid(), exportDelimiter(), kYield));
    } catch (const AppError &error) {
        showFailure(error);
    }
}

void GridCommands::copySelectedColumns()
{
    try {
        apply(vantrel::copySelectedColumns(w_.grid(), exportDelimiter(), kYield));
    } catch (const AppError &error) {
        showFailure(error);
    }
}

void GridCommands::deleteSelectedRows()
{
    try {
        apply(vantrel::deleteSelectedRows(w_.grid(), kYield));
    } catch (const AppError &error) {
        showFailure(error);
    }
}

void GridCommands::deleteSelectedColumns()
{
    try {
        apply(vantrel::deleteSelectedColumns(w_.grid(), kYield));
    } catch (const AppError &error) {
        showFailure(error);
    }
}

void GridCommands::undo()
{
    DirectEditModel *model = w_.directEditModel();
    const QModelIndex current = w_.DataGrid1->currentIndex();
    if (!model || !current.isValid())
        return;
    try {
        // The value the last query fetched, as the result grid still holds it.
        const QString fetched = w_.grid().text(current.row() + 1, current.column() + 2);
        model->setData(model->index(current.row(), current.column()), fetched, Qt::EditRole);
    } catch (const AppError &error) {
        showFailure(error);
    }
}

} // namespace vantrel
