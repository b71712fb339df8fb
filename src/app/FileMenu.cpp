/*
 * Connects the five script and export items of the File menu to their handlers, each through the
 * window's startWork with the claims it takes and the claims that stand in its way. The handlers
 * get paths from the window's shared file chooser, then move script text between disk and Text1 or
 * write the result grid out. An AppError from reading or exporting ends in showFailure and skips
 * the success message.
 */
#include "FileMenu.h"
#include "ShowFailure.h"

#include "AppError.h"
#include "Dialogs.h"
#include "EventLoop.h"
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

namespace vantrel {

FileMenu::FileMenu(Form1 &window) : QObject(&window), w_(window)
{
    // Each item opens the file chooser or reads the grid: none may start
    // while an import reads the chooser's table name box, and the grid is
    // read by one piece of work at a time.
    const auto work = [this](QAction *item, const QString &name, const QStringList &claims,
                             const QStringList &conflicts, void (FileMenu::*handler)()) {
        connect(item, &QAction::triggered, this,
                [this, name, claims, conflicts, handler] { w_.startWork(name, claims, conflicts, [this, handler] {
                    (this->*handler)();
                }); });
    };
    const QStringList chooser{Claim::Dialog};
    const QStringList readsGrid{Claim::GridRead, Claim::Dialog};
    // Each of the five commands takes Dialog and also lists it as a conflict, so no two of them
    // overlap in one window.
    const QStringList busyChooser{Claim::Import, Claim::Dialog};
    // Run is a conflict for the exports but not for the script commands: an export would read rows
    // that a run may still be changing.
    const QStringList busyGrid{Claim::Import, Claim::Dialog, Claim::Run, Claim::GridRead};
    work(w_.FileOpen, QStringLiteral("File Open"), chooser, busyChooser, &FileMenu::fileOpen);
    work(w_.FileSave, QStringLiteral("File Save"), chooser, busyChooser, &FileMenu::fileSave);
    work(w_.FileSaveAsSpecify, QStringLiteral("File Save As"), chooser, busyChooser, &FileMenu::fileSaveAs);
    work(w_.ExportData, QStringLiteral("Export Data to File"), readsGrid, busyGrid, &FileMenu::exportToFile);
    work(w_.ExportClipboard, QStringLiteral("Export Data to Clipboard"), readsGrid, busyGrid,
         &FileMenu::exportToClipboard);
}

void FileMenu::fileOpen()
{
    w_.fileChooser().show(FileChooserPanel::Export, FileChooserTarget::SelectedFile);
    const QString path = w_.fileChooser().selectedFilePath();
    if (path.isEmpty()) {
        w_.dialogs().message(QStringLiteral("Invalid File"));
        return;
    }
    try {
        // The whole text is in hand before the editor is touched, so a failed read leaves Text1 as
        // it was.
        const QString text = readScriptFile(path);
        w_.Text1->setPlainText(text);
    } catch (const AppError &error) {
        showFailure(w_.dialogs(), error);
    }
}

void FileMenu::fileSave()
{
    w_.fileChooser().form().ShowPanel(FileChooserPanel::Export);
    // A path already chosen is used again without asking. The test is repeated afterwards because
    // the chooser can close with nothing picked, and then no file is written.
    if (w_.fileChooser().selectedFilePath().isEmpty())
        w_.fileChooser().show(FileChooserPanel::Export, FileChooserTarget::SelectedFile);
    if (!w_.fileChooser().selectedFilePath().isEmpty())
        SaveQueryFile(w_.dialogs(), w_.fileChooser().selectedFilePath(), w_.Text1->toPlainText());
}

void FileMenu::fileSaveAs()
{
    w_.fileChooser().show(FileChooserPanel::Import, FileChooserTarget::SelectedFile);
    if (!w_.fileChooser().selectedFilePath().isEmpty())
        SaveQueryFile(w_.dialogs(), w_.fileChooser().selectedFilePath(), w_.Text1->toPlainText());
}

void FileMenu::exportToFile()
{
    w_.fileChooser().show(FileChooserPanel::Export, FileChooserTarget::ExportFile);
    if (w_.grid().rows() < 1 || w_.fileChooser().exportFilePath().isEmpty())
        return;
    // Two exports never write one file at once, from any window.
    const QString path = w_.fileChooser().exportFilePath();
    // The current job is let through, so a claim it already holds on this path can't block its own
    // export.
    if (const Job *busy = WorkRegistry::instance().holder(&w_, {Claim::file(path)}); busy && busy != Job::current()) {
        w_.dialogs().message(QStringLiteral("%1 is still writing this file.").arg(busy->name()));
        return;
    }
    // The file claim has to wait until here, because startWork ran before the path was known. It
    // is added ahead of the first yield, so another export can't take the same path in between.
    if (Job *job = Job::current())
        job->addClaim(Claim::file(path));
    try {
        writeExportFile(w_.grid(), w_.fileChooser().exportDelimiter(), path, [] { yieldSliced(); });
    } catch (const AppError &error) {
        showFailure(w_.dialogs(), error);
        return;
    }
    w_.dialogs().message(QStringLiteral("Export Complete"));
}

void FileMenu::exportToClipboard()
{
    QString text;
    try {
        // The text is built in full before the clipboard is cleared, so a failed export leaves the
        // earlier content in place.
        text = exportText(w_.grid(), w_.fileChooser().exportDelimiter(), ExportForm::Clipboard, [] { yieldSliced(); });
    } catch (const AppError &error) {
        showFailure(w_.dialogs(), error);
        return;
    }
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
    w_.dialogs().message(QStringLiteral("Complete"));
}

} // namespace vantrel
