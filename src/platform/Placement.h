#pragma once

#include "Twips.h"

#include <QString>
#include <QWidget>

namespace vantrel {

// Puts a control into its window at its designed place and size (twips),
// under its design name, which is also how tests find it.
template <typename Control>
Control *place(Control *control, const char *name, QWidget *parent, int left, int top, int width, int height)
{
    control->setParent(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(twipsRect(left, top, width, height));
    return control;
}

} // namespace vantrel
