#include "PreviousQueriesPanel.h"

#include "Form1.h"

#include <QAction>
#include <QGroupBox>

namespace vantrel {

PreviousQueriesPanel::PreviousQueriesPanel(Form1 &window) : QObject(&window), w_(window)
{
    connect(w_.MQuerys, &QAction::triggered, this, [this] {
        w_.Frame8->show();
        w_.Frame8->raise();
    });
}

void PreviousQueriesPanel::LogStatement() {}

} // namespace vantrel
