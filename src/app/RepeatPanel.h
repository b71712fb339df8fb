#pragma once

#include <QObject>

namespace vantrel {

class Form1;

// The repeat panel (Frame14): runs the query a given number of times.
class RepeatPanel : public QObject {
    Q_OBJECT
public:
    explicit RepeatPanel(Form1 &window);

private:
    Form1 &w_;
};

} // namespace vantrel
