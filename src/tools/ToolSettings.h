#pragma once

#include <QString>

namespace vantrel::tools {

// Keeps a tool's input in the settings store under section and key. The
// inputs are kept for the user's convenience and never read back, so a store
// that cannot be written does not stop the tool (trySetting).
void saveToolInput(const QString &section, const QString &key, const QString &value);

} // namespace vantrel::tools
