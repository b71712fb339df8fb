#include "QuickQueryPanel.h"

#include "Dialogs.h"
#include "LineEnds.h"
#include "SettingsStore.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>

#include <exception>

namespace vantrel {

namespace {

const QString kSection = QStringLiteral("QuickQuery");

// The store compares names without regard to letter case, so the list does
// too: two spellings of one name are one quick query.
bool sameName(const QString &a, const QString &b) { return a.toCaseFolded() == b.toCaseFolded(); }

bool isListed(const QComboBox &box, const QString &name)
{
    for (int i = 0; i < box.count(); ++i) {
        if (sameName(box.itemText(i), name))
            return true;
    }
    return false;
}

} // namespace

void insertSorted(QComboBox &box, const QString &text)
{
    int at = 0;
    while (at < box.count()) {
        const QString entry = box.itemText(at);
        const int order = entry.compare(text, Qt::CaseInsensitive);
        if (order > 0 || (order == 0 && entry.compare(text) > 0))
            break;
        ++at;
    }
    // The first entry of an empty list would otherwise become the box's
    // text; what the box shows stays as it was.
    const QString shown = box.currentText();
    box.insertItem(at, text);
    if (box.count() == 1) {
        box.setCurrentIndex(-1);
        box.setEditText(shown);
    }
}

QuickQueryPanel::QuickQueryPanel(const Services &services, const Widgets &widgets)
    : QObject(widgets.window), services_(services), w_(widgets)
{
    w_.Combo4->setEditText(QString());
    connect(w_.Combo4, qOverload<int>(&QComboBox::activated), this, &QuickQueryPanel::pick);
    connect(w_.Command10, &QPushButton::clicked, this, &QuickQueryPanel::addQuery);
    connect(w_.Command12, &QPushButton::clicked, this, &QuickQueryPanel::removeQuery);
}

void QuickQueryPanel::loadNames()
{
    // At start the last profile's selection may have filled the list
    // already; a name is listed once.
    QSet<QString> listed;
    for (int i = 0; i < w_.Combo4->count(); ++i)
        listed.insert(w_.Combo4->itemText(i).toCaseFolded());
    if (auto pairs = services_.settings.GetAllSettings(kAppName, kSection)) {
        for (const auto &pair : *pairs) {
            if (!listed.contains(pair.first.toCaseFolded()))
                insertSorted(*w_.Combo4, pair.first);
        }
    }
}

void QuickQueryPanel::reloadNames()
{
    w_.Combo4->clear();
    loadNames();
}

void QuickQueryPanel::pick()
{
    const QString name = w_.Combo4->currentText();
    const QString text = readSetting(services_.settings, kSection, name, QString());
    if (text.isEmpty())
        return;
    w_.Text1->setPlainText(withLf(text));
    w_.Text12->setText(name);
}

void QuickQueryPanel::addQuery()
{
    const QString query = withCrLf(w_.Text1->toPlainText());
    const QString name = w_.Text12->text();
    if (query.isEmpty()) {
        tellUser(services_.dialogs, QStringLiteral("You must have a query in the query box to use this feature"));
        return;
    }
    if (name.isEmpty()) {
        tellUser(services_.dialogs, QStringLiteral("You must select a name first to use this feature"));
        return;
    }
    if (w_.Combo2->currentText().isEmpty()) {
        tellUser(services_.dialogs, QStringLiteral("You must have a profile for this feature"));
        return;
    }
    try {
        services_.settings.SaveSetting(kAppName, kSection, name, query);
    } catch (const std::exception &error) {
        tellUser(services_.dialogs, QString::fromUtf8(error.what()));
        return;
    }
    if (!isListed(*w_.Combo4, name))
        insertSorted(*w_.Combo4, name);
    w_.Text12->clear();
}

void QuickQueryPanel::removeQuery()
{
    const QString name = w_.Combo4->currentText();
    trySetting([&] { services_.settings.DeleteSetting(kAppName, kSection, name); });
    for (int i = 0; i < w_.Combo4->count();) {
        if (sameName(w_.Combo4->itemText(i), name))
            w_.Combo4->removeItem(i);
        else
            ++i;
    }
    w_.Combo4->setEditText(QString());
}

} // namespace vantrel
