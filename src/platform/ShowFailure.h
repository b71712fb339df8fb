#pragma once

// How the program shows a failure: its number, CR LF, its description, in a
// message box of the dialog service. Every window shows failures this way.

#include "AppError.h"

#include <QString>

namespace vantrel {

class Dialogs;

// "number CR LF description".
QString failureText(long number, const QString &description);
inline QString failureText(const AppError &error) { return failureText(error.number(), error.description()); }

// Shows the failure through the dialog service.
void showFailure(Dialogs &dialogs, long number, const QString &description);
inline void showFailure(Dialogs &dialogs, const AppError &error)
{
    showFailure(dialogs, error.number(), error.description());
}

// From inside a catch block: the text of the exception being handled, any
// kind of it (running out of memory is failure 7 "Out of memory"), and
// showing it. Showing never raises.
QString currentFailureText();
void showCurrentFailure(Dialogs &dialogs);

} // namespace vantrel
