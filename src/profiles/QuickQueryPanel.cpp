#include "QuickQueryPanel.h"

#include "Form1.h"
#include "SettingsStore.h"

#include <QComboBox>

namespace vantrel {

QuickQueryPanel::QuickQueryPanel(Form1 &window) : QObject(&window), w_(window) {}

void QuickQueryPanel::loadNames()
{
    if (auto pairs = settings().GetAllSettings(kAppName, QStringLiteral("QuickQuery"))) {
        for (const auto &pair : *pairs)
            w_.Combo4->addItem(pair.first);
    }
}

} // namespace vantrel
