/*
 * Moves statement text between the query box, the daily log file and the list in Frame8.
 * LogStatement takes the box's text to the log and, if the log reports it added, to the list;
 * Import fills the list from a chosen file; pick brings a clicked item back to the box. The
 * signals wired in the constructor start everything except LogStatement, which has to be called.
 */
#include "PreviousQueriesPanel.h"
#include "AccessibleNames.h"
#include "ShowFailure.h"
#include "WorkRegistry.h"

#include "AppError.h"
#include "Dialogs.h"
#include "EventLoop.h"
#include "Form1.h"
#include "FileChooser.h"
#include "StatementLog.h"
#include "Placement.h"

#include <QAction>
#include <QDate>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <optional>

namespace vantrel {

PreviousQueriesPanel::PreviousQueriesPanel(Form1 &window) : QObject(&window), w_(window)
{
    List1 = place(new QListWidget, "List1", w_.Frame8, 120, 240, 3135, 3255);
    nameControl(List1, QStringLiteral("Previous Querys"));
    Command19 = place(new QPushButton(QStringLiteral("Import")), "Command19", w_.Frame8, 120, 3600, 1455, 255);
    Command20 = place(new QPushButton(QStringLiteral("Hide")), "Command20", w_.Frame8, 1800, 3600, 1455, 255);

    connect(w_.MQuerys, &QAction::triggered, this, [this] {
        w_.Frame8->show();
        w_.Frame8->raise();
    });
    connect(Command20, &QPushButton::clicked, w_.Frame8, &QWidget::hide);
    connect(Command19, &QPushButton::clicked, this, [this] {
        w_.startWork(QStringLiteral("Import of previous queries"), {Claim::Dialog}, {Claim::Import, Claim::Dialog},
                     [this]() -> Task<> { co_await Import(); });
    });
    connect(List1, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { pick(item->text()); });
}

void PreviousQueriesPanel::LogStatement()
{
    const QString text = w_.Text1->toPlainText();
    // The date is taken at each logging: after midnight a new file starts.
    if (appendToStatementLog(statementLogPath(QDate::currentDate()), text))
        List1->addItem(text);
}

void PreviousQueriesPanel::pick(const QString &statement)
{
    // Items read from a log file hold CR LF; the query box keeps plain line
    // breaks.
    QString text = statement;
    // Items added by LogStatement came from toPlainText and hold bare line feeds already, so they
    // pass unchanged; "a\r\nb" from a file becomes "a\nb".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    w_.Text1->setPlainText(text);
}

Task<> PreviousQueriesPanel::Import()
{
    co_await w_.fileChooser().show(FileChooserPanel::Export, FileChooserTarget::SelectedFile);
    const QString path = w_.fileChooser().selectedFilePath();
    if (path.isEmpty()) {
        co_await w_.dialogs().message(QStringLiteral("Invalid File"));
        co_return;
    }
    QStringList statements;
    std::optional<AppError> failed; // shown once out of the handler
    try {
        statements = statementLogPieces(readStatementFile(path));
    } catch (const AppError &error) {
        // C++ allows no co_await inside a catch handler, so the error is copied out and shown
        // below.
        failed = error;
    }
    if (failed) {
        co_await showFailure(w_.dialogs(), *failed);
        co_return;
    }
    // The list can be destroyed while the loop is suspended. The QPointer turns null then, so it
    // has to be tested after each yield and before the list is touched.
    QPointer<QListWidget> list = List1;
    for (const QString &statement : statements) {
        co_await yieldSliced();
        if (!list)
            co_return;
        list->addItem(statement);
    }
}

} // namespace vantrel
