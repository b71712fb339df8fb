#pragma once

#include "Task.h"

#include <QObject>

class QListWidget;
class QPushButton;

namespace vantrel {

class Form1;

// The previous queries panel (Frame8): a list of statements run before, fed
// by the daily statement log and by importing a log file; a click on one
// puts it back into the query box.
class PreviousQueriesPanel : public QObject {
    Q_OBJECT
public:
    explicit PreviousQueriesPanel(Form1 &window);

    // Appends the query box text to today's log unless it is there already,
    // and then adds it to the list. The log never interrupts a run: a file
    // that cannot be read or written is passed over.
    void LogStatement();

    // Asks for a log file and adds its statements to the end of the list.
    Task<> Import();

    QListWidget *List1 = nullptr;
    QPushButton *Command19 = nullptr; // Import
    QPushButton *Command20 = nullptr; // Hide

private:
    void pick(const QString &statement);

    Form1 &w_;
};

} // namespace vantrel
