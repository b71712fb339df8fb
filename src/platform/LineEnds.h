#pragma once

#include <QString>

namespace vantrel {

// Texts are kept (settings, files) with CR LF between lines; a text box
// holds them with LF.
inline QString withCrLf(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

inline QString withLf(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

} // namespace vantrel
