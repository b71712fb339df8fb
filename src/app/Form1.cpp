#include "Form1.h"

#include "Twips.h"

namespace vantrel {

Form1::Form1(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Vantrel 2.1"));
    resize(twipsSize(DesignWidthTwips, DesignHeightTwips));
}

} // namespace vantrel
