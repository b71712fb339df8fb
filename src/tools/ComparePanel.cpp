#include "ComparePanel.h"

#include "CompareJob.h"
#include "DbRecordset.h"
#include "Dialogs.h"
#include "EventLoop.h"
#include "Form10.h"
#include "Form2.h"
#include "ToolEngine.h"
#include "ToolRows.h"
#include "ToolRules.h"
#include "SettingsStore.h"
#include "WorkRegistry.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace vantrel::tools {

ComparePanel::ComparePanel(Form2 &window) : QObject(&window), w_(window)
{
    setObjectName(QStringLiteral("ComparePanel"));
    // Each waits on the servers without holding up the other windows; the
    // buttons are disabled while either runs.
    connect(w_.Command11, &QPushButton::clicked, this, &ComparePanel::connectClicked);
    connect(w_.Command9, &QPushButton::clicked, this, &ComparePanel::compareClicked);
    connect(w_.Command12, &QPushButton::clicked, this, &ComparePanel::viewLogClicked);
}

void ComparePanel::connectClicked()
{
    startJob(&w_, QStringLiteral("Connect"), {Claim::Compare}, [this]() -> Task<> { co_await connectLists(); });
}

void ComparePanel::compareClicked()
{
    startJob(&w_, QStringLiteral("Compare"), {Claim::Compare}, [this]() -> Task<> { co_await compare(); });
}

ToolEngine ComparePanel::engine() const
{
    return engineOf(w_.Combo4->currentText());
}

ToolTarget ComparePanel::target1() const
{
    return ToolTarget::of(engine(),
                          connectionString(w_.Text12->text(), w_.Text13->text(), w_.Text14->text(), w_.Text22->text()),
                          w_.Text12->text(), w_.Text13->text(), w_.Text14->text(), w_.Text22->text());
}

ToolTarget ComparePanel::target2() const
{
    return ToolTarget::of(engine(),
                          connectionString(w_.Text18->text(), w_.Text19->text(), w_.Text20->text(), w_.Text23->text()),
                          w_.Text18->text(), w_.Text19->text(), w_.Text20->text(), w_.Text23->text());
}

Task<bool> ComparePanel::engineUsable(bool tables)
{
    std::optional<QString> refusal = unreachableMessage(engine());
    if (!refusal && !tables && !hasProcedures(engine()))
        refusal = noProceduresMessage(engine());
    if (refusal)
        co_await w_.services().dialogs.message(*refusal);
    co_return !refusal;
}

void ComparePanel::saveInputs()
{
    const QString section = QStringLiteral("Compare");
    trySetting(w_.services().settings, section, QStringLiteral("ServerName1"), w_.Text12->text());
    trySetting(w_.services().settings, section, QStringLiteral("DataBase1"), w_.Text22->text());
    trySetting(w_.services().settings, section, QStringLiteral("UserName1"), w_.Text13->text());
    trySetting(w_.services().settings, section, QStringLiteral("ServerName2"), w_.Text18->text());
    trySetting(w_.services().settings, section, QStringLiteral("DataBase2"), w_.Text23->text());
    trySetting(w_.services().settings, section, QStringLiteral("UserName2"), w_.Text19->text());
    keepEngineChoice(w_.services().settings, section, engine());
}

// ---- Connect ----

Task<> ComparePanel::connectLists()
{
    w_.Command11->setEnabled(false);
    saveInputs();
    if (const auto unreachable = unreachableMessage(engine())) {
        co_await w_.services().dialogs.message(*unreachable);
        w_.Command11->setEnabled(true);
        co_return;
    }
    co_await yieldOnce();
    const WorkToken token = co_await workToken();
    const DbWaitHook hook = [token] { return token.cancelRequested(); };
    const ToolEngine server = engine();
    std::optional<long> failed; // the error number of a failed connect
    try {
        ToolRows listing1 = co_await ToolRows::open(objectListing(server), target1(), hook);
        ToolRows listing2 = co_await ToolRows::open(objectListing(server), target2(), hook);
        w_.Combo1->clear();
        w_.Combo2->clear();
        // Each list stands on its first entry.
        for (QComboBox *list : {w_.Combo1, w_.Combo2}) {
            list->addItem(QStringLiteral("All"));
            list->setCurrentIndex(0);
            list->setEditText(QStringLiteral("All"));
        }
        const QString kind = objectKindText(w_.Option1->isChecked());
        const std::pair<ToolRows *, QComboBox *> lists[] = {{&listing1, w_.Combo1}, {&listing2, w_.Combo2}};
        for (const auto &[listing, list] : lists) {
            while (!listing->atEnd() && !token.cancelRequested()) {
                const DbFields fields = (*listing)->Fields();
                if (isListedObject(fields.Item(QStringLiteral("OBJECT_TYPE")).Value(), kind)) {
                    const QString owner = fields.Item(QStringLiteral("Owner")).Value();
                    const QString name = fields.Item(QStringLiteral("Name")).Value();
                    list->addItem(listedObject(server, owner, name).text, QStringList{owner, name});
                }
                co_await (*listing)->MoveNext();
                co_await yieldSliced();
            }
        }
        w_.Label28->setText(QStringLiteral("Connected"));
        w_.Command11->setEnabled(true);
        w_.Command9->setEnabled(true);
    } catch (const AppError &error) {
        failed = error.number();
    }
    if (failed) {
        if (!token.cancelRequested())
            co_await w_.services().dialogs.message(failureMessage(*failed, QStringLiteral("Error 1422-")));
        w_.Label28->setText(QStringLiteral("Error ") + QString::number(*failed));
        w_.Command11->setEnabled(true);
    }
}

// ---- Compare ----

ObjectName ComparePanel::objectNameOf(const QComboBox *list) const
{
    // An entry of the list is named by its owner and name as the server
    // gave them; any other text is a name typed by the user.
    const QString text = list->currentText().trimmed();
    for (int index = 1; index < list->count(); ++index) {
        const QStringList parts = list->itemData(index).toStringList();
        if (list->itemText(index) == text && parts.size() == 2)
            return listedObject(engine(), parts[0], parts[1]);
    }
    return typedObject(engine(), text);
}

Task<> ComparePanel::compare()
{
    const QString text1 = w_.Combo1->currentText().trimmed();
    const QString text2 = w_.Combo2->currentText().trimmed();
    if (text1.isEmpty() || text2.isEmpty()) {
        co_await w_.services().dialogs.message(QStringLiteral("Please enter objects to compare."));
        co_return;
    }
    const bool tables = w_.Option1->isChecked();
    const bool usable = co_await engineUsable(tables);
    if (!usable)
        co_return;
    w_.Command9->setEnabled(false);
    w_.Label28->setText(QStringLiteral("Conecting ..."));
    co_await yieldOnce();

    CompareRequest request;
    request.tables = tables;
    request.target1 = target1();
    request.target2 = target2();
    request.database1 = w_.Text22->text();
    request.database2 = w_.Text23->text();
    const bool all = text1.toUpper() == QLatin1String("ALL");
    request.wholeDatabase = w_.Combo1->currentIndex() == 0 && w_.Combo2->currentIndex() == 0 && all &&
                            text2.toUpper() == QLatin1String("ALL");
    ObjectName name1;
    ObjectName name2;
    if (request.wholeDatabase) {
        for (auto [list, names] : {std::pair{w_.Combo1, &request.list1}, std::pair{w_.Combo2, &request.list2}}) {
            for (int index = 1; index < list->count(); ++index) {
                const QStringList parts = list->itemData(index).toStringList();
                names->push_back(parts.size() == 2 ? listedObject(request.target1.engine, parts[0], parts[1])
                                                   : typedObject(request.target1.engine, list->itemText(index)));
            }
        }
    } else {
        name1 = objectNameOf(w_.Combo1);
        name2 = objectNameOf(w_.Combo2);
        request.list1.push_back(name1);
        request.list2.push_back(name2);
    }

    CompareJob job(std::move(request));
    job.showStatus = [this](const QString &status) { w_.Label28->setText(status); };
    const WorkToken token = co_await workToken();
    std::optional<QString> failure;
    try {
        co_await yieldOnce();
        while (!token.cancelRequested()) {
            const bool more = co_await job.step();
            if (!more)
                break;
            co_await yieldSliced();
        }
        if (!token.cancelRequested()) {
            form10(w_.parentWidget()).SetLog(job.logLines() + QStringLiteral("\r\n") + job.notFoundLines());
            const CompareOutcome outcome = compareOutcome(tables, job.difference(), all, name1.text, name2.text);
            co_await w_.services().dialogs.message(outcome.message, outcome.icon);
            w_.Label28->setText(outcome.status);
        }
        w_.Command9->setEnabled(true);
        w_.Command12->setEnabled(true);
    } catch (const AppError &error) {
        failure = QStringLiteral("Error ") + QString::number(error.number());
    }
    if (failure) {
        if (!token.cancelRequested())
            co_await w_.services().dialogs.message(*failure);
        w_.Label28->setText(*failure);
        w_.Command9->setEnabled(true);
    }
}

// Raised as well as shown, since the window may already be open behind others.
void ComparePanel::viewLogClicked()
{
    Form10 &log = form10(w_.parentWidget());
    log.show();
    log.raise();
}

} // namespace vantrel::tools
