#pragma once

// How the program shows a failure: its number, CR LF, its description, in a
// message box of the dialog service. Every window shows failures this way.

#include "AppError.h"
#include "Task.h"

#include <QString>

namespace vantrel {

class Dialogs;

// "number CR LF description".
QString failureText(long number, const QString &description);
inline QString failureText(const AppError &error) { return failureText(error.number(), error.description()); }

// Shows the failure through the dialog service; the work goes on once the
// user has closed it.
Task<> showFailure(Dialogs &dialogs, long number, QString description);
Task<> showFailure(Dialogs &dialogs, AppError error);

// From inside a catch block: the text of the exception being handled, any
// kind of it (running out of memory is failure 7 "Out of memory"). Work
// keeps the text and shows it once out of the catch block (a coroutine
// cannot wait inside one).
QString currentFailureText();
// Tells it without waiting (a handler outside any work). Never raises.
void tellCurrentFailure(Dialogs &dialogs);

} // namespace vantrel
