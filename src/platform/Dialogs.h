#pragma once

#include "Task.h"

#include <QString>

class QDialog;

namespace vantrel {

// Every message box, Yes/No question and modal window of the program goes
// through this service, so tests can read the texts and answer for the user.
class Dialogs {
public:
    enum class Icon { None, Information, Warning };

    virtual ~Dialogs() = default;

    // A message with an OK button and the title "Vantrel"; the work goes
    // on once the user has closed it.
    virtual Task<> message(const QString &text) = 0;

    // The same with an icon beside the text.
    virtual Task<> message(const QString &text, Icon icon)
    {
        (void)icon;
        return message(text);
    }

    // A question with Yes and No buttons and an empty title; true for Yes.
    virtual Task<bool> question(const QString &text) = 0;

    // Shows the dialog window-modal and returns its result once the user
    // has finished it (QDialog::Accepted or QDialog::Rejected).
    virtual Task<int> showModal(QDialog &dialog) = 0;

    // Shows a message like message(), for code that does not wait for the
    // user (a handler that only tells, a destructor): nothing waits for it.
    virtual void tell(const QString &text) = 0;
};

inline void tellUser(Dialogs &service, const QString &text) { service.tell(text); }

// The process's service: it answers through the one installed with
// setDialogs() at the time, else through the Qt one.
Dialogs &dialogs();

// Installs a service (not owned; it must outlive its use). nullptr brings
// back the Qt one.
void setDialogs(Dialogs *service);

}  // namespace vantrel
