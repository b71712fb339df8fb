#include "GuardedApplication.h"

#include "ShowFailure.h"

namespace vantrel {

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showCurrentFailure();
        return false;
    }
}

} // namespace vantrel
