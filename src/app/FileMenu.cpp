#include "FileMenu.h"

#include "AppError.h"
#include "Dialogs.h"
#include "EventLoop.h"
#include "Form1.h"
#include "FormFile.h"
#include "GridText.h"
#include "ResultGrid.h"
#include "ScriptFile.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>

namespace vantrel {

namespace {
void showFailure(const AppError &error)
{
    dialogs().message(QString::number(error.number()) + QStringLiteral("\r\n") + error.description());
}
} // namespace

FileMenu::FileMenu(Form1 &window) : QObject(&window), w_(window)
{
    connect(w_.FileOpen, &QAction::triggered, this, &FileMenu::fileOpen);
    connect(w_.FileSave, &QAction::triggered, this, &FileMenu::fileSave);
    connect(w_.FileSaveAsSpecify, &QAction::triggered, this, &FileMenu::fileSaveAs);
    connect(w_.ExportData, &QAction::triggered, this, &FileMenu::exportToFile);
    connect(w_.ExportClipboard, &QAction::triggered, this, &FileMenu::exportToClipboard);
}

void FileMenu::fileOpen()
{
    showFileChooser(FileChooserPanel::Export, FileChooserTarget::SelectedFile);
    const QString path = SelectedFilePath();
    if (path.isEmpty()) {
        dialogs().message(QStringLiteral("Invalid File"));
        return;
    }
    try {
        const QString text = readScriptFile(path);
        w_.Text1->setPlainText(text);
    } catch (const AppError &error) {
        showFailure(error);
    }
}

void FileMenu::fileSave()
{
    formFile().ShowPanel(FileChooserPanel::Export);
    if (SelectedFilePath().isEmpty())
        showFileChooser(FileChooserPanel::Export, FileChooserTarget::SelectedFile);
    if (!SelectedFilePath().isEmpty())
        SaveQueryFile(w_.Text1->toPlainText());
}

void FileMenu::fileSaveAs()
{
    showFileChooser(FileChooserPanel::Import, FileChooserTarget::SelectedFile);
    if (!SelectedFilePath().isEmpty())
        SaveQueryFile(w_.Text1->toPlainText());
}

void FileMenu::exportToFile()
{
    showFileChooser(FileChooserPanel::Export, FileChooserTarget::ExportFile);
    if (w_.grid().rows() < 1 || ExportFilePath().isEmpty())
        return;
    try {
        writeExportFile(w_.grid(), exportDelimiter(), ExportFilePath(), [] { yieldSliced(); });
    } catch (const AppError &error) {
        showFailure(error);
        return;
    }
    dialogs().message(QStringLiteral("Export Complete"));
}

void FileMenu::exportToClipboard()
{
    QString text;
    try {
        text = exportText(w_.grid(), exportDelimiter(), ExportForm::Clipboard, [] { yieldSliced(); });
    } catch (const AppError &error) {
        showFailure(error);
        return;
    }
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
    dialogs().message(QStringLiteral("Complete"));
}

} // namespace vantrel
