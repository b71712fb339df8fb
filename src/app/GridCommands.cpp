/*
 * Fills the context menus of the result grid and the direct-edit table and carries out their
 * commands. Commands that walk the grid run as jobs through Form1::startWork, while copying one
 * cell and undo run directly. The walking handlers pass the grid to free functions of the same
 * name, and apply turns each result into a message or clipboard text. Every handler catches
 * AppError and reports it through showFailure, so it does not escape into Qt's signal dispatch.
 * The window's menus, grid view and grid must exist before a GridCommands is constructed.
 */
#include "GridCommands.h"
#include "ShowFailure.h"

#include "AppError.h"
#include "Dialogs.h"
#include "DirectEditModel.h"
#include "WorkRegistry.h"
#include "EventLoop.h"
#include "Form1.h"
#include "FileChooser.h"
#include "GridSelection.h"
#include "GridText.h"
#include "ResultGrid.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QTableView>

namespace vantrel {

namespace {

// The menu owns the action it returns. The object name lets the action be found by name, apart
// from its caption.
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
void apply(Dialogs &dialogs, const GridCommandResult &result)
{
    // A refusal wins over any text. A result that carries neither leaves the clipboard as it was.
    if (result.refusal)
        dialogs.message(*result.refusal);
    else if (result.clipboard)
        setClipboard(*result.clipboard);
}

// Handed to the grid functions to call on their way. Other handlers of the window may run during a
// yield, which is why these commands hold Claim::GridRead.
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
        // item and handler are captured by value because work and its parameters are gone by the
        // time the user picks the command. The caption becomes the job's name, which startWork
        // shows when it has to refuse this command or another because of it.
        connect(item, &QAction::triggered, this, [this, item, handler] {
            w_.startWork(item->text().trimmed(), {Claim::GridRead},
                         {Claim::GridRead, Claim::Run, Claim::Import}, [this, handler] { (this->*handler)(); });
        });
    };
    // Reads a single cell without yielding, so it needs no job and no claim.
    connect(CopyCurrentCellData, &QAction::triggered, this, &GridCommands::copyCurrentCell);
    work(CopySelectRowstoClipboard, &GridCommands::copySelectedRows);
    work(CopyCurrentColumntoClipboard, &GridCommands::copySelectedColumns);
    work(DeleteRow, &GridCommands::deleteSelectedRows);
    work(DeleteColumn, &GridCommands::deleteSelectedColumns);
    connect(Undo, &QAction::triggered, this, &GridCommands::undo);

    ResultGridView *view = w_.MSFlexGrid1;
    // Over the result grid the pointer is the arrow.
    view->viewport()->setCursor(Qt::ArrowCursor);
    new GridSelection(*view, w_.grid(), this);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint &at) { w_.Rmenu->popup(view->viewport()->mapToGlobal(at)); });
}

void GridCommands::copyCurrentCell()
{
    try {
        setClipboard(w_.grid().currentText());
    } catch (const AppError &error) {
        showFailure(w_.dialogs(), error);
    }
}

void GridCommands::copySelectedRows()
{
    try {
        // The qualified name is required: inside the class, the plain name finds this member,
        // which takes no arguments. The delimiter is asked for on each copy, so a changed one
        // applies to the next copy.
        apply(w_.dialogs(), vantrel::copySelectedRows(w_.grid(), w_.fileChooser().exportDelimiter(), kYield));
    } catch (const AppError &error) {
        showFailure(w_.dialogs(), error);
    }
}

void GridCommands::copySelectedColumns()
{
    try {
        apply(w_.dialogs(), vantrel::copySelectedColumns(w_.grid(), w_.fileChooser().exportDelimiter(), kYield));
    } catch (const AppError &error) {
        showFailure(w_.dialogs(), error);
    }
}

void GridCommands::deleteSelectedRows()
{
    try {
        apply(w_.dialogs(), vantrel::deleteSelectedRows(w_.grid(), kYield));
    } catch (const AppError &error) {
        showFailure(w_.dialogs(), error);
    }
}

void GridCommands::deleteSelectedColumns()
{
    try {
        apply(w_.dialogs(), vantrel::deleteSelectedColumns(w_.grid(), kYield));
    } catch (const AppError &error) {
        showFailure(w_.dialogs(), error);
    }
}

void GridCommands::undo()
{
    DirectEditModel *model = w_.directEditModel();
    const QModelIndex current = w_.DataGrid1->currentIndex();
    // There is no model until bindDirectEdit has been called, and no valid index while no cell is
    // current; undo then does nothing.
    if (!model || !current.isValid())
        return;
    // The result grid has one more row above and two more columns to the left than the table, so
    // the table's cell (0, 0) is text(1, 2) and its cell (3, 1) is text(4, 3).
    try {
        // The value the last query fetched, as the result grid still holds it.
        const QString fetched = w_.grid().text(current.row() + 1, current.column() + 2);
        model->restoreFetched(model->index(current.row(), current.column()), fetched);
    } catch (const AppError &error) {
        showFailure(w_.dialogs(), error);
    }
}

} // namespace vantrel
