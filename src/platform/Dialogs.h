#pragma once

#include <QString>

class QDialog;

namespace vantrel {

// Every message box, Yes/No question and modal window of the program goes
// through this service, so tests can read the texts and answer for the user.
class Dialogs {
public:
    enum class Icon { None, Information, Warning };

    virtual ~Dialogs() = default;

    // A message with an OK button and the title "Vantrel".
    virtual void message(const QString &text) = 0;

    // The same with an icon beside the text.
    virtual void message(const QString &text, Icon icon)
    {
        (void)icon;
        message(text);
    }

    // A question with Yes and No buttons and an empty title; true for Yes.
    virtual bool question(const QString &text) = 0;

    // Runs the dialog modally and returns its result
    // (QDialog::Accepted or QDialog::Rejected).
    virtual int showModal(QDialog &dialog) = 0;
};

// The process's service: it answers through the one installed with
// setDialogs() at the time, else through the Qt one.
Dialogs &dialogs();

// Installs a service (not owned; it must outlive its use). nullptr brings
// back the Qt one.
void setDialogs(Dialogs *service);

}  // namespace vantrel
