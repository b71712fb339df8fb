/*
 * Pairs the process-wide settings store with the installed dialog service.
 */
#include "Services.h"

#include "Dialogs.h"
#include "SettingsStore.h"

namespace vantrel {

Services processServices() { return {settings(), dialogs()}; }

} // namespace vantrel
