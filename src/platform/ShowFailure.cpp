/*
 * Turns a failure, given by number and description or as the exception being handled, into one
 * text, shown awaited or without waiting.
 */
#include "ShowFailure.h"

#include "Dialogs.h"

#include <new>

namespace vantrel {

QString failureText(long number, const QString &description)
{
    return QString::number(number) + QStringLiteral("\r\n") + description;
}

// By value, so the coroutine holds its own copy however late its body runs.
Task<> showFailure(Dialogs &dialogs, long number, QString description)
{
    co_await dialogs.message(failureText(number, description));
}

Task<> showFailure(Dialogs &dialogs, AppError error)
{
    co_await dialogs.message(failureText(error));
}

QString currentFailureText()
{
    try {
        // Outside a catch block this rethrow calls std::terminate, which no handler below can
        // stop.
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

void tellCurrentFailure(Dialogs &dialogs)
{
    try {
        // Building the text allocates and may itself throw; that second failure is dropped.
        tellUser(dialogs, currentFailureText());
    } catch (...) {
    }
}

} // namespace vantrel
