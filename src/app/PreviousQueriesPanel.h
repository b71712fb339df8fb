#pragma once

#include <QObject>

namespace vantrel {

class Form1;

// The previous queries panel (Frame8) and the daily statement log that
// feeds it.
class PreviousQueriesPanel : public QObject {
    Q_OBJECT
public:
    explicit PreviousQueriesPanel(Form1 &window);

    // Appends the query box text to today's log unless it is there already,
    // and adds it to the list.
    void LogStatement();

private:
    Form1 &w_;
};

} // namespace vantrel
