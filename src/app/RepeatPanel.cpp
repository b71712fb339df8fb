#include "RepeatPanel.h"

#include "Form1.h"

#include <QAction>
#include <QGroupBox>

namespace vantrel {

RepeatPanel::RepeatPanel(Form1 &window) : QObject(&window), w_(window)
{
    connect(w_.RepeatQuery, &QAction::triggered, this, [this] { w_.Frame14->setVisible(w_.Frame14->isHidden()); });
}

} // namespace vantrel
