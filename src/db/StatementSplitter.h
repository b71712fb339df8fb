#pragma once

#include <QStringList>

namespace vantrel {

// Splits a text into complete SQLite statements (triggers, quotes and
// comments respected), for drivers that run one statement per call.
// Pieces holding nothing but blanks and comments are left out.
QStringList splitSqliteStatements(const QString &text);

} // namespace vantrel
