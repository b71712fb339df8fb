/*
 * Builds the result grid's context menu and the direct-edit Undo item, and carries out what the
 * user picks there. A command that walks the grid goes from its menu item through startWork, which
 * refuses it while conflicting work goes on, to a handler that passes a free function's task to
 * runCommand. That awaits the outcome and shows a failure or a refusal, or fills the clipboard.
 * Copying the current cell and Undo finish without yielding, so they are called directly and
 * report an AppError themselves.
 */
#include "GridCommands.h"
#include "ShowFailure.h"

#include "AppError.h"
#include "Dialogs.h"
#include "DirectEditModel.h"
#include "WorkRegistry.h"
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

#include <optional>

namespace vantrel {

namespace {

// The menu owns the new action. The object name identifies it independently of the caption shown
// to the user.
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
Task<> apply(Dialogs &dialogs, GridCommandResult result)
{
    // A refusal takes precedence over any text. A result with neither ends without a message and
    // leaves the clipboard as it was.
    if (result.refusal)
        co_await dialogs.message(*result.refusal);
    else if (result.clipboard)
        setClipboard(*result.clipboard);
}

// Runs a command that walks the grid and shows what it did; a failure is
// shown once out of the handler.
Task<> runCommand(Dialogs &dialogs, Task<GridCommandResult> command)
{
    // C++ does not allow co_await inside a catch block, so the error is copied out here and shown
    // after it. Past the try exactly one of the two is set, which is why result is dereferenced
    // below without a check; exceptions of other types go on to the caller.
    std::optional<AppError> failed;
    std::optional<GridCommandResult> result;
    try {
        result = co_await std::move(command);
    } catch (const AppError &error) {
        failed = error;
    }
    if (failed)
        co_await showFailure(dialogs, *failed);
    else
        co_await apply(dialogs, std::move(*result));
}

} // namespace

// The window must already have both menus, its grid and the result view with a model set, because
// GridSelection connects to that model and its selection model at once. As a child of the window,
// this object needs no separate deletion.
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
    const auto work = [this](QAction *item, Task<> (GridCommands::*handler)()) {
        // Inside this lambda, item is the action, not the helper function above. Its caption
        // becomes the job's name: choosing to delete rows during a row copy gives "Delete the
        // Selected Rows cannot start while Copy Selected Rows to Clipboard is still going on."
        connect(item, &QAction::triggered, this, [this, item, handler] {
            w_.startWork(item->text().trimmed(), {Claim::GridRead}, {Claim::GridRead, Claim::Run, Claim::Import},
                         [this, handler]() -> Task<> { co_await (this->*handler)(); });
        });
    };
    connect(CopyCurrentCellData, &QAction::triggered, this, &GridCommands::copyCurrentCell);
    work(CopySelectRowstoClipboard, &GridCommands::copySelectedRows);
    work(CopyCurrentColumntoClipboard, &GridCommands::copySelectedColumns);
    work(DeleteRow, &GridCommands::deleteSelectedRows);
    work(DeleteColumn, &GridCommands::deleteSelectedColumns);
    connect(Undo, &QAction::triggered, this, &GridCommands::undo);

    ResultGridView *view = w_.MSFlexGrid1;
    // Over the result grid the pointer is the arrow.
    view->viewport()->setCursor(Qt::ArrowCursor);
    // Owned through its parent; no pointer is kept, because it works by signals and event filters
    // alone.
    new GridSelection(*view, w_.grid(), this);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint &at) { w_.Rmenu->popup(view->viewport()->mapToGlobal(at)); });
}

// The current cell is the one GridSelection publishes as the anchor, where a selection began:
// after a drag from the third row to the sixth, the cell in the third is copied.
void GridCommands::copyCurrentCell()
{
    try {
        setClipboard(w_.grid().currentText());
    } catch (const AppError &error) {
        tellUser(w_.dialogs(), failureText(error));
    }
}

Task<> GridCommands::copySelectedRows()
{
    const QString delimiter = w_.fileChooser().exportDelimiter();
    // The qualified name is needed: inside the class, the member of the same name hides the free
    // function. The delimiter was read beforehand and lives in this coroutine until the await
    // ends, so a later change in the chooser does not affect a copy under way.
    co_await runCommand(w_.dialogs(), vantrel::copySelectedRows(w_.grid(), delimiter));
}

Task<> GridCommands::copySelectedColumns()
{
    const QString delimiter = w_.fileChooser().exportDelimiter();
    co_await runCommand(w_.dialogs(), vantrel::copySelectedColumns(w_.grid(), delimiter));
}

Task<> GridCommands::deleteSelectedRows() { co_await runCommand(w_.dialogs(), vantrel::deleteSelectedRows(w_.grid())); }

Task<> GridCommands::deleteSelectedColumns()
{
    co_await runCommand(w_.dialogs(), vantrel::deleteSelectedColumns(w_.grid()));
}

// Puts back the fetched value of the current cell, not the state before the last edit, so several
// edits of one cell are undone in one step. Without a direct-edit model or a current cell it does
// nothing.
void GridCommands::undo()
{
    DirectEditModel *model = w_.directEditModel();
    const QModelIndex current = w_.DataGrid1->currentIndex();
    if (!model || !current.isValid())
        return;
    // The result grid has a head row and two leading columns without text, which the model lacks.
    // Model cell (0, 0) is therefore grid cell (1, 2), and (3, 1) is (4, 3); both must list the
    // rows in the same order.
    try {
        // The value the last query fetched, as the result grid still holds it.
        const QString fetched = w_.grid().text(current.row() + 1, current.column() + 2);
        model->restoreFetched(model->index(current.row(), current.column()), fetched);
    } catch (const AppError &error) {
        tellUser(w_.dialogs(), failureText(error));
    }
}

} // namespace vantrel
