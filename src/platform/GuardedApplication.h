#pragma once

// The program's application object: a failure that escapes a handler of
// any window (a click, a timer, a menu item) is shown like every other
// failure and the program goes on, instead of ending it. Work that runs as
// a job has the same policy in the job itself.

#include <QApplication>

namespace vantrel {

class GuardedApplication : public QApplication {
public:
    GuardedApplication(int &argc, char **argv) : QApplication(argc, argv) {}

    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace vantrel
