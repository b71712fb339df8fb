#include "StayOnTop.h"

#include <QWidget>

namespace vantrel {

void SetStayOnTop(QWidget &window, bool on)
{
    const QRect geometry = window.geometry();
    const bool visible = window.isVisible();
    window.setWindowFlag(Qt::WindowStaysOnTopHint, on);
    window.setGeometry(geometry); // changing the flag re-creates the window
    if (visible)
        window.show();
}

} // namespace vantrel
