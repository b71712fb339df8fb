/*
 * Runs the lock watch as a small state machine behind one button and one timer. A click or a tick
 * starts a job that leads through runStop(), which checks the inputs and then either starts a
 * check or stops the watch. The check reads the listing row by row and ends by sending a notice,
 * waiting for the next tick or halting. Because the window stays usable between steps, a running
 * check tests its cancel token after each wait before it touches the watch's state again.
 */
#include "LockWatchPanel.h"
#include "WorkRegistry.h"

#include "AppError.h"
#include "Dialogs.h"
#include "EventLoop.h"
#include "Form12.h"
#include "Form2.h"
#include "SettingsStore.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace vantrel::tools {

namespace {

const QString kSection = QStringLiteral("SqlWatch");

// The inputs are kept for the user's convenience; a store that refuses them
// does not stop the watch.
void save(Form2 &window, const QString &key, const QString &value)
{
    trySetting(window.services().settings, kSection, key, value);
}

// A field of the mail setup window, empty while there is none.
QString mailField(Form2 &window, QLineEdit *Form12::*field)
{
    // Uses existing() rather than form(), so that reading a field does not create the mail window.
    Form12 *mail = window.mail().existing();
    return mail ? (mail->*field)->text() : QString();
}

} // namespace

// Needs the window's controls to exist already. Entering Idle sets the button's first caption and
// makes sure the timer is off.
LockWatchPanel::LockWatchPanel(Form2 &window) : QObject(&window), w_(window)
{
    setObjectName(QStringLiteral("LockWatchPanel"));
    w_.Timer2->setInterval(kWatchIntervalMs);
    enter(WatchState::Idle);
    // A check waits on the server as work of the tools window; a click on
    // "&Stop" meanwhile is work of its own that ends the watch at once.
    connect(w_.Command8, &QPushButton::clicked, this, &LockWatchPanel::runStopClicked);
    connect(w_.Timer2, &QTimer::timeout, this, &LockWatchPanel::timerTick);
    connect(w_.Command21, &QPushButton::clicked, this, &LockWatchPanel::emailSetupClicked);
}

bool LockWatchPanel::windowClosing() const
{
    return w_.isDiscarded();
}

// State, caption and timer change together here, so they cannot disagree; set the state through
// this method rather than directly. Starting the timer restarts its interval, so Waiting always
// begins a full minute.
void LockWatchPanel::enter(WatchState state)
{
    state_ = state;
    w_.Command8->setText(captionOf(state));
    if (timerRunsIn(state))
        w_.Timer2->start();
    else
        w_.Timer2->stop();
}

// The job holds the LockCheck claim, which is what stop() uses to find and cancel running checks.
void LockWatchPanel::runStopClicked()
{
    startJob(&w_, QStringLiteral("Lock watch"), {Claim::LockCheck}, [this]() -> Task<> { co_await runStop(false); });
}

void LockWatchPanel::timerTick()
{
    startJob(&w_, QStringLiteral("Lock watch"), {Claim::LockCheck}, [this]() -> Task<> { co_await tick(); });
}

Task<> LockWatchPanel::tick()
{
    if (windowClosing())
        co_return;
    // Set before the yield, so that a stop during it shows up as a cleared flag.
    tick_ = true;
    // The button reads "&Stop" and the timer is off until the check decides.
    enter(WatchState::Halted);
    co_await yieldOnce();
    // A click on "&Stop" during the yield has stopped the watch.
    const WorkToken token = co_await workToken();
    // stop() both clears the flag and cancels the job; either one is enough to drop this tick.
    if (tick_ && !token.cancelRequested())
        co_await runStop(true);
}

void LockWatchPanel::emailSetupClicked()
{
    Form12 &mail = w_.mail().form();
    mail.show();
    mail.raise();
    mail.activateWindow();
}

// With the inputs complete, a click in Idle starts a check and a click in any other state stops
// the watch. A tick arrives in Halted, where a click would stop, so fromTick together with tick_
// selects the check instead. If a tick returns early, the state stays Halted: timer off and button
// at "&Stop".
Task<> LockWatchPanel::runStop(bool fromTick)
{
    const bool complete = co_await inputsComplete();
    if (!complete)
        co_return;
    if ((fromTick && tick_) || state_ == WatchState::Idle) {
        if (const auto unreachable = unreachableMessage(engineOf(w_.Combo5->currentText()))) {
            co_await w_.services().dialogs.message(*unreachable);
            co_return;
        }
        co_await check();
    } else {
        stop();
    }
}

// Reports the first missing input only, in the order listed. Without a mail window its two fields
// read as empty, so the user is asked for the Exchange server name. User name and password may be
// blank.
Task<bool> LockWatchPanel::inputsComplete()
{
    const struct {
        QString value;
        const char *message;
    } inputs[] = {
        {w_.Text8->text(), "Please Enter a Server Name."},
        {w_.Text9->text(), "Please Enter a DB Name."},
        {mailField(w_, &Form12::Text1), "Please Enter an Exchange Server Name."},
        {mailField(w_, &Form12::Text2), "Please Enter an Email Account Name."},
    };
    for (const auto &input : inputs) {
        // A value made of blanks alone counts as missing.
        if (input.value.trimmed().isEmpty()) {
            co_await w_.services().dialogs.message(QString::fromLatin1(input.message));
            co_return false;
        }
    }
    co_return true;
}

void LockWatchPanel::saveInputs()
{
    // Each value as typed; the password is never saved.
    save(w_, QStringLiteral("ServerName"), w_.Text8->text());
    save(w_, QStringLiteral("DataBase"), w_.Text9->text());
    save(w_, QStringLiteral("UserName"), w_.Text31->text());
    save(w_, QStringLiteral("EServerName"), mailField(w_, &Form12::Text1));
    save(w_, QStringLiteral("AccountName"), mailField(w_, &Form12::Text2));
    save(w_, QStringLiteral("Subject"), mailField(w_, &Form12::Text3));
    save(w_, QStringLiteral("Body"), mailField(w_, &Form12::Text4));
    save(w_, QStringLiteral("Email"), mailField(w_, &Form12::Text5));
    // The engine is stored beside the other inputs, in the same section.
    keepEngineChoice(w_.services().settings, kSection, engineOf(w_.Combo5->currentText()));
}

void LockWatchPanel::stop()
{
    // A check still running ends without effect.
    WorkRegistry::instance().cancelHolders(&w_, {Claim::LockCheck});
    // A tick that is still in its yield finds the flag cleared and does not go on to check.
    tick_ = false;
    enter(WatchState::Idle);
}

// Performs one complete check and decides the next state. From here on the state is Checking, so a
// click on the button means stop. A cancelled check leaves the state alone, since stop() has
// already set Idle.
Task<> LockWatchPanel::check()
{
    enter(WatchState::Checking);
    saveInputs();
    tick_ = false;
    // Stopped, or the window closed: the check ends without effect.
    const WorkToken token = co_await workToken();
    const auto current = [token] { return !token.cancelRequested(); };

    // C++ does not allow co_await inside a catch handler, so the error number is carried out of
    // the block and the message is shown afterwards.
    std::optional<long> failed;
    try {
        const ToolEngine engine = engineOf(w_.Combo5->currentText());
        // The hook answers true to cancel, hence the negation. The listing lives inside the try
        // block, so its rows and connection are given up before any failure message opens.
        LockCheck listing(ToolTarget::of(engine,
                                         watchConnectionString(w_.Text8->text(), w_.Text31->text(),
                                                               w_.Text32->text(), w_.Text9->text()),
                                         w_.Text8->text(), w_.Text31->text(), w_.Text32->text(), w_.Text9->text()),
                          [current] { return !current(); },
                          commandTimeout);
        co_await listing.open();
        bool stopped = !current();
        while (!stopped && !listing.atEnd()) {
            // The window handles events during this yield, so the token is tested again before the
            // row is counted and the label written.
            co_await yieldSliced();
            if (!current()) {
                stopped = true;
                break;
            }
            listing.countRow();
            w_.Label6->setText(lockCountStatus(listing.count(), QDateTime::currentDateTime()));
            co_await listing.next();
        }
        // The loop can also end by reaching the last row while a stop arrived during next(), so
        // stopped alone is not enough.
        if (!stopped && current()) {
            // The choice is read after the last row, so switching the option during a check still
            // affects its outcome.
            const WatchCondition condition =
                w_.Option4->isChecked() ? WatchCondition::NoLocks : WatchCondition::Locks;
            if (const auto notice = noticeFor(condition, listing.count()))
                co_await sendNotice(*notice);
            else
                enter(WatchState::Waiting);
        }
    } catch (const AppError &error) {
        failed = error.number();
    }
    // A check that was stopped meanwhile ends as it stands, whatever its
    // statement reported.
    if (failed && current()) {
        const WatchFailure failure = watchFailure(*failed);
        if (failure.halts) {
            // Entered before the message is awaited, so the timer is already off while the dialog
            // is open.
            enter(WatchState::Halted);
            co_await w_.services().dialogs.message(failure.message);
        } else {
            w_.Label6->setText(timedOutStatus(QDateTime::currentDateTime()));
            enter(WatchState::Waiting);
        }
    }
}

// The text is taken by value because the coroutine keeps its own copy across the wait. It replaces
// the subject and body in the mail window, creating that window if needed. Ending in Idle means
// one met condition sends one notice, and the next check needs a new click.
Task<> LockWatchPanel::sendNotice(QString notice)
{
    Form12 &mail = w_.mail().form();
    mail.Text4->setText(notice);
    mail.Text3->setText(notice);
    co_await w_.mail().sendMailFromWork();
    tick_ = false;
    enter(WatchState::Idle);
}

} // namespace vantrel::tools
