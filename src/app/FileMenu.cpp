/*
 * Connects five menu items to coroutines that load or save the query text and export the result
 * grid. A click hands startWork a name, the claims the work holds and the claims it conflicts
 * with, and the handler then runs as that work. Handlers take paths and the delimiter from the
 * window's shared file chooser, and report through the window's dialogs.
 */
#include "FileMenu.h"
#include "ShowFailure.h"

#include "AppError.h"
#include "Dialogs.h"
#include "Form1.h"
#include "FileChooser.h"
#include "GridText.h"
#include "ResultGrid.h"
#include "ScriptFile.h"
#include "WorkRegistry.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>

#include <optional>

namespace vantrel {

FileMenu::FileMenu(Form1 &window) : QObject(&window), w_(window)
{
    // Each item opens the file chooser or reads the grid: none may start
    // while an import reads the chooser's table name box, and the grid is
    // read by one piece of work at a time.
    const auto work = [this](QAction *item, const QString &name, const QStringList &claims,
                             const QStringList &conflicts, Task<> (FileMenu::*handler)()) {
        // Captured by value: the click comes long after the constructor's lists and the arguments
        // of this call are gone.
        connect(item, &QAction::triggered, this, [this, name, claims, conflicts, handler] {
            w_.startWork(name, claims, conflicts, [this, handler]() -> Task<> { co_await (this->*handler)(); });
        });
    };
    const QStringList chooser{Claim::Dialog};
    const QStringList readsGrid{Claim::GridRead, Claim::Dialog};
    // Claim::Dialog is both held and listed as a conflict by all five items, so they exclude one
    // another. Claim::Run is a conflict for the two exports only, because a run changes the grid
    // they read but opening or saving a script does not touch it.
    const QStringList busyChooser{Claim::Import, Claim::Dialog};
    const QStringList busyGrid{Claim::Import, Claim::Dialog, Claim::Run, Claim::GridRead};
    work(w_.FileOpen, QStringLiteral("File Open"), chooser, busyChooser, &FileMenu::fileOpen);
    work(w_.FileSave, QStringLiteral("File Save"), chooser, busyChooser, &FileMenu::fileSave);
    work(w_.FileSaveAsSpecify, QStringLiteral("File Save As"), chooser, busyChooser, &FileMenu::fileSaveAs);
    work(w_.ExportData, QStringLiteral("Export Data to File"), readsGrid, busyGrid, &FileMenu::exportToFile);
    work(w_.ExportClipboard, QStringLiteral("Export Data to Clipboard"), readsGrid, busyGrid,
         &FileMenu::exportToClipboard);
}

Task<> FileMenu::fileOpen()
{
    co_await w_.fileChooser().show(FileChooserPanel::Export, FileChooserTarget::SelectedFile);
    const QString path = w_.fileChooser().selectedFilePath();
    if (path.isEmpty()) {
        co_await w_.dialogs().message(QStringLiteral("Invalid File"));
        co_return;
    }
    // C++ does not allow co_await inside a catch block, so the error is copied out and awaited
    // after it.
    std::optional<AppError> failed; // shown once out of the handler
    try {
        // The file is read in full before the box is touched, so a failed read leaves the query
        // text as it was.
        const QString text = readScriptFile(path);
        w_.Text1->setPlainText(text);
    } catch (const AppError &error) {
        failed = error;
    }
    if (failed)
        co_await showFailure(w_.dialogs(), *failed);
}

Task<> FileMenu::fileSave()
{
    w_.fileChooser().form().ShowPanel(FileChooserPanel::Export);
    // The chooser appears only when no file is selected yet. The path is read again afterwards,
    // and if it is still empty the save ends without a message.
    if (w_.fileChooser().selectedFilePath().isEmpty())
        co_await w_.fileChooser().show(FileChooserPanel::Export, FileChooserTarget::SelectedFile);
    const QString path = w_.fileChooser().selectedFilePath();
    if (!path.isEmpty()) {
        const QString text = w_.Text1->toPlainText();
        co_await SaveQueryFile(w_.dialogs(), path, text);
    }
}

Task<> FileMenu::fileSaveAs()
{
    // Shown even when a file is already selected, unlike in fileSave.
    co_await w_.fileChooser().show(FileChooserPanel::Import, FileChooserTarget::SelectedFile);
    const QString path = w_.fileChooser().selectedFilePath();
    if (!path.isEmpty()) {
        const QString text = w_.Text1->toPlainText();
        co_await SaveQueryFile(w_.dialogs(), path, text);
    }
}

Task<> FileMenu::exportToFile()
{
    co_await w_.fileChooser().show(FileChooserPanel::Export, FileChooserTarget::ExportFile);
    if (w_.grid().rows() < 1 || w_.fileChooser().exportFilePath().isEmpty())
        co_return;
    // Two exports never write one file at once, from any window.
    const QString path = w_.fileChooser().exportFilePath();
    if (const Job *busy = WorkRegistry::instance().holder(&w_, {Claim::file(path)}); busy && busy != Job::current()) {
        const QString refusal = QStringLiteral("%1 is still writing this file.").arg(busy->name());
        co_await w_.dialogs().message(refusal);
        co_return;
    }
    // The file claim is added here because the path is known only once the chooser has returned.
    // No co_await lies between the check above and this line on the way through, so other work on
    // the same event loop cannot take the file in between.
    if (Job *job = Job::current())
        job->addClaim(Claim::file(path));
    std::optional<AppError> failed; // shown once out of the handler
    try {
        const QString delimiter = w_.fileChooser().exportDelimiter();
        co_await writeExportFile(w_.grid(), delimiter, path);
    } catch (const AppError &error) {
        failed = error;
    }
    if (failed) {
        co_await showFailure(w_.dialogs(), *failed);
        co_return;
    }
    co_await w_.dialogs().message(QStringLiteral("Export Complete"));
}

Task<> FileMenu::exportToClipboard()
{
    QString text;
    std::optional<AppError> failed; // shown once out of the handler
    try {
        const QString delimiter = w_.fileChooser().exportDelimiter();
        // The whole text is built before the clipboard is cleared, so a failed export leaves the
        // clipboard's old content in place. No chooser is shown here: the delimiter is the one the
        // chooser currently holds.
        text = co_await exportText(w_.grid(), delimiter, ExportForm::Clipboard);
    } catch (const AppError &error) {
        failed = error;
    }
    if (failed) {
        co_await showFailure(w_.dialogs(), *failed);
        co_return;
    }
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
    co_await w_.dialogs().message(QStringLiteral("Complete"));
}

} // namespace vantrel
