#pragma once

class QWidget;

namespace vantrel {

// Keeps window above all normal windows (on) or makes it normal again,
// keeping its position and size.
void SetStayOnTop(QWidget &window, bool on);

} // namespace vantrel
