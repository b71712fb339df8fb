#include "ToolSettings.h"

#include "SettingsStore.h"

#include <exception>

namespace vantrel::tools {

void saveToolInput(const QString &section, const QString &key, const QString &value)
{
    try {
        settings().SaveSetting(kAppName, section, key, value);
    } catch (const std::exception &) {
    }
}

} // namespace vantrel::tools
