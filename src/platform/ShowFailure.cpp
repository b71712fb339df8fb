#include "ShowFailure.h"

#include "Dialogs.h"

namespace vantrel {

QString failureText(long number, const QString &description)
{
    return QString::number(number) + QStringLiteral("\r\n") + description;
}

void showFailure(long number, const QString &description) { dialogs().message(failureText(number, description)); }

} // namespace vantrel
