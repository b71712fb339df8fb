#include "ProfilePanel.h"

#include "Form1.h"
#include "SettingsStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace vantrel {

ProfilePanel::ProfilePanel(Form1 &window) : QObject(&window), w_(window)
{
    for (auto [box, key] : {std::pair{w_.Check1, "CheckBox1"}, std::pair{w_.Check4, "CheckBox4"}}) {
        connect(box, &QCheckBox::toggled, this, [this, key = key](bool on) {
            settings().SaveSetting(kAppName, QStringLiteral("ProfilesData\\") + w_.Combo2->currentText(),
                                   QLatin1String(key), on ? QStringLiteral("1") : QStringLiteral("0"));
        });
    }
    connect(w_.Combo2, qOverload<int>(&QComboBox::activated), this, [this] { selectProfile(); });
    connect(w_.Text1, &QPlainTextEdit::textChanged, this, [this] {
        if (w_.Check1->isChecked())
            settings().SaveSetting(kAppName, QStringLiteral("ProfilesData\\") + w_.Combo2->currentText(),
                                   QStringLiteral("Text1"), w_.Text1->toPlainText());
    });
}

void ProfilePanel::LoadProfiles()
{
    w_.Combo2->clear();
    w_.Combo2->setEditText(QString());
    if (auto pairs = settings().GetAllSettings(kAppName, QStringLiteral("ProfilesData"))) {
        for (const auto &pair : *pairs)
            w_.Combo2->addItem(pair.second);
    }
}

void ProfilePanel::selectProfile()
{
    // The stored fields of the profile named in the box; a profile that was
    // never saved gives empty fields and both auto-save boxes ticked.
    const QString name = w_.Combo2->currentText();
    const QString section = QStringLiteral("ProfilesData\\") + name;
    auto field = [&](const char *key, const QString &fallback = {}) {
        return settings().GetSetting(kAppName, section, QLatin1String(key), fallback);
    };
    const bool storesQuery = w_.Check1->isChecked();
    const QString query = field("Text1");
    {
        QSignalBlocker quiet(w_.Text1);
        w_.Text1->setPlainText(query);
    }
    if (storesQuery)
        settings().SaveSetting(kAppName, section, QStringLiteral("Text1"), query);
    w_.Text4->setText(field("Text4"));
    w_.Text8->setText(field("Text8"));
    w_.Text9->setText(field("Text9"));
    w_.Combo1->setEditText(field("Combo1"));
    w_.Check1->setChecked(field("checkbox1", QStringLiteral("1")).toShort() == 1);
    w_.Check4->setChecked(field("checkbox4", QStringLiteral("1")).toShort() == 1);
    settings().SaveSetting(kAppName, QStringLiteral("Profiles"), QStringLiteral("ProfileName"), name);
}

} // namespace vantrel
