#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace vantrel {

// The names a screen reader says for a control.
//
// A caption beside a control becomes the control's name through the label's
// buddy, which also tells the reader which label belongs to it. The text
// field of an editable drop-down box is a control of its own for a reader
// and is named too, with the same text.
void captionFor(QLabel *caption, QWidget *control);

// A name for a control that has no caption beside it.
void nameControl(QWidget *control, const QString &name);

} // namespace vantrel
