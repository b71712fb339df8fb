#pragma once

#include "LockWatch.h"

#include <QObject>

namespace vantrel {

class Form2;

namespace tools {

// The lock watch of the tools window's "Sql Watch" frame: the Run/Stop
// button, the minute timer, the status line and the "Email Setup" button.
//
// A click on "&Run" checks the server's lock listing at once; while the
// awaited condition is not met the check repeats each minute from Timer2.
// Once it is met, one notice goes out through the mail setup window's
// server, sender and recipient, and the watch stops. A click on "&Stop"
// stops the watch at once, a check that is running included: it sends
// nothing and starts no timer.
class LockWatchPanel : public QObject {
    Q_OBJECT
public:
    explicit LockWatchPanel(Form2 &window);

    // Command8: Run or Stop, as work of its own of the window.
    void runStopClicked();
    // Timer2: the minute is over; the check is work of its own too.
    void timerTick();
    // Command21: shows the mail setup window, modeless.
    void emailSetupClicked();

    WatchState state() const { return state_; }
    bool tickFlag() const { return tick_; }

    // Seconds the lock listing may take before the check counts as timed
    // out (0 = no limit).
    int commandTimeout = 30;

private:
    // The handler the button and the timer share; fromTick is the timer's
    // call, which checks although the button reads "&Stop".
    Task<> runStop(bool fromTick);
    Task<> tick();
    // The checks of the inputs: false after showing what is missing.
    Task<bool> inputsComplete();
    void saveInputs();
    Task<> check();
    void stop();
    Task<> sendNotice(QString notice);
    void enter(WatchState state);
    bool windowClosing() const;

    Form2 &w_;
    WatchState state_ = WatchState::Idle;
    bool tick_ = false;
};

} // namespace tools
} // namespace vantrel
