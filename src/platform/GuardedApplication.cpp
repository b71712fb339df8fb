/*
 * Wraps Qt's event delivery in a catch-all, so an event whose handler throws counts as not
 * handled.
 */
#include "GuardedApplication.h"

#include "Dialogs.h"
#include "ShowFailure.h"

namespace vantrel {

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        tellCurrentFailure(dialogs());
        return false;
    }
}

} // namespace vantrel
