#include "FindPanel.h"

#include "DbError.h"
#include "Dialogs.h"
#include "EventLoop.h"
#include "Form2.h"
#include "ToolRules.h"
#include "SettingsStore.h"
#include "ToolEngine.h"
#include "ValueSearch.h"
#include "WorkRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace vantrel::tools {

namespace {

const QString kFindCaption = QStringLiteral("&Find");
const QString kCancelCaption = QStringLiteral("Cancel");

} // namespace

FindPanel::FindPanel(Form2 &window) : QObject(&window), w_(window)
{
    setObjectName(QStringLiteral("FindPanel"));
    w_.Command10->setText(kFindCaption);
    // A search waits on the server as work of the tools window; a click on
    // "Cancel" meanwhile is quick work of its own that stops it.
    connect(w_.Command10, &QPushButton::clicked, this, &FindPanel::findClicked);
}

void FindPanel::findClicked()
{
    startJob(&w_, QStringLiteral("Find"), {Claim::Search}, [this]() -> Task<> { co_await find(); });
}

void FindPanel::saveInputs()
{
    const QString section = QStringLiteral("Find");
    trySetting(w_.services().settings, section, QStringLiteral("ServerName"), w_.Text24->text());
    trySetting(w_.services().settings, section, QStringLiteral("DataBase"), w_.Text25->text());
    trySetting(w_.services().settings, section, QStringLiteral("UserName"), w_.Text27->text());
    keepEngineChoice(w_.services().settings, section, engineOf(w_.Combo3->currentText()));
}

Task<> FindPanel::find()
{
    w_.Label39->clear();
    saveInputs();
    if (w_.Text28->text().trimmed().isEmpty()) {
        co_await w_.services().dialogs.message(QStringLiteral("Please enter a search string"));
        co_return;
    }
    if (w_.Command10->text() == kCancelCaption) {
        // A search runs: it stops before its next row.
        w_.Command10->setText(kFindCaption);
        WorkRegistry::instance().cancelHolders(&w_, {Claim::Search});
        co_return;
    }
    if (const auto unreachable = unreachableMessage(engineOf(w_.Combo3->currentText()))) {
        co_await w_.services().dialogs.message(*unreachable);
        co_return;
    }
    w_.Command10->setText(kCancelCaption);
    co_await yieldOnce();
    co_await search();
    w_.Command10->setText(kFindCaption);
}

Task<> FindPanel::search()
{
    const ToolEngine engine = engineOf(w_.Combo3->currentText());
    ValueSearch search(ToolTarget::of(engine,
                                      connectionString(w_.Text24->text(), w_.Text27->text(), w_.Text30->text(),
                                                       w_.Text25->text()),
                                      w_.Text24->text(), w_.Text27->text(), w_.Text30->text(), w_.Text25->text()),
                       w_.Text28->text());
    search.findAll = [this] { return w_.Check3->isChecked(); };
    search.checkSystems = [this] { return w_.Check2->isChecked(); };
    search.showStatus = [this](const QString &text) { w_.Label39->setText(text); };
    search.addResult = [this](const QString &block) {
        w_.Text29->moveCursor(QTextCursor::End);
        w_.Text29->insertPlainText(block);
    };
    const WorkToken token = co_await workToken();
    std::optional<QString> failure;
    try {
        // Cancelled during the first yield: the search ends before its listing.
        if (token.cancelRequested())
            search.cancel();
        co_await search.open();
        w_.Text29->clear();
        for (;;) {
            const bool more = co_await search.step();
            if (!more)
                break;
            co_await yieldSliced();
            if (token.cancelRequested())
                search.cancel();
        }
        w_.Label39->setText(QStringLiteral("Complete"));
    } catch (const AppError &error) {
        // A statement or login that ends because Cancel was clicked while the
        // server worked ends the search as a cancel between rows does.
        const auto *dbError = dynamic_cast<const DbError *>(&error);
        if ((dbError && dbError->cancelled()) || search.isCancelled() || token.cancelRequested()) {
            if (!w_.isDiscarded())
                w_.Label39->setText(QStringLiteral("Complete"));
        } else {
            failure = failureMessage(error.number(), QStringLiteral("Error "));
        }
    }
    if (failure)
        co_await w_.services().dialogs.message(*failure);
}

} // namespace vantrel::tools
