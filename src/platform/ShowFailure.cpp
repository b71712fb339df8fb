/*
 * Turns a failure, given by number or caught as an exception, into text for a message box.
 */
#include "ShowFailure.h"

#include "Dialogs.h"

#include <new>

namespace vantrel {

QString failureText(long number, const QString &description)
{
    return QString::number(number) + QStringLiteral("\r\n") + description;
}

void showFailure(Dialogs &dialogs, long number, const QString &description)
{
    dialogs.message(failureText(number, description));
}

QString currentFailureText()
{
    try {
        // Rethrows the exception being handled so its type picks the handler; with none being
        // handled, this ends the program.
        throw;
    } catch (const AppError &error) {
        return failureText(error);
    } catch (const std::bad_alloc &) {
        return failureText(AppError::OutOfMemory, QStringLiteral("Out of memory"));
    } catch (const std::exception &error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("An unexpected failure ended the work.");
    }
}

void showCurrentFailure(Dialogs &dialogs)
{
    try {
        // Building the text can throw too, so it stays inside the try.
        dialogs.message(currentFailureText());
    } catch (...) {
    }
}

} // namespace vantrel
