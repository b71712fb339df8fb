#pragma once

#include <QStringList>

namespace vantrel {

// Splits a text into complete SQLite statements (triggers, quotes and
// comments respected), for drivers that run one statement per call.
// Pieces holding nothing but blanks and comments are left out.
QStringList splitSqliteStatements(const QString &text);

// The same for PostgreSQL's syntax: quoted texts and names, E'' texts with
// backslash escapes, $tag$ quoting and nested /* */ comments.
QStringList splitPostgreSqlStatements(const QString &text);

} // namespace vantrel
