/*
 * Forwards a tool's input unchanged to trySetting, adding no check of its own.
 */
#include "ToolSettings.h"

#include "SettingsStore.h"

namespace vantrel::tools {

void saveToolInput(const QString &section, const QString &key, const QString &value)
{
    trySetting(section, key, value);
}

} // namespace vantrel::tools
