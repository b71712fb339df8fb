/*
 * Names a control through a label's buddy or directly, then also names a combo box's line edit, if
 * any.
 */
#include "AccessibleNames.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace vantrel {

namespace {

void nameTextField(QWidget *control, const QString &name)
{
    if (auto *box = qobject_cast<QComboBox *>(control); box && box->lineEdit())
        box->lineEdit()->setAccessibleName(name);
}

} // namespace

void captionFor(QLabel *caption, QWidget *control)
{
    caption->setBuddy(control);
    // text() returns a copy, so the caption on screen keeps its mnemonic ampersand.
    nameTextField(control, caption->text().remove(QLatin1Char('&')));
}

void nameControl(QWidget *control, const QString &name)
{
    control->setAccessibleName(name);
    nameTextField(control, name);
}

} // namespace vantrel
