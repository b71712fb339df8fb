#pragma once

#include "Task.h"

#include <QObject>

#include <optional>

class QLabel;
class QPushButton;
class QString;

namespace vantrel {

class Form1;

// The repeat panel (Frame14): runs the query a given number of times, each
// time exactly as a click on Run does. Closing the panel (its Cancel button
// or the Repeat Query menu item) asks the repetition to stop before its next
// run; a failing run ends it by setting the count to "0", and closing the
// window asks it to stop too, so no run starts once the user has closed the
// program.
class RepeatPanel : public QObject {
    Q_OBJECT
public:
    explicit RepeatPanel(Form1 &window);

    // The count box's text as a number: digits with an optional sign and
    // decimal point (surrounding blanks allowed); nothing for anything else,
    // infinities and NaN included.
    static std::optional<double> count(const QString &text);

    void Repeat();

    QPushButton *Command28 = nullptr; // Repeat
    QPushButton *Command23 = nullptr; // Cancel
    QLabel *Label20 = nullptr;        // progress, two lines

private:
    void closePanel();
    Task<> repeatRuns();

    Form1 &w_;
};

} // namespace vantrel
