#pragma once

// The rules of the delimited import that need no database: the statement
// texts, the progress figure and the animated caption.

#include <QString>
#include <QStringList>

namespace vantrel {

// The decimal text of a number as the program writes it: at most 15
// significant digits, a leading "0" before the point, and the exponent form
// ("8.33333333333333E-02") when the plain form would need more than 15
// digits after the point.
QString decimalText(double value);

// Exponent notation to plain decimal: a text without "E-" comes back as it
// is; otherwise the first five characters of the mantissa, multiplied by
// 0.1 once per unit of the exponent, as decimal text
// ("8.33333333333333E-02" gives "0.08333").
QString removeExponentText(const QString &text);

// The progress figure after k non-empty lines of lineCount (1 to 100).
int importPercentage(long k, long lineCount);

// The progress caption's next state: the caption's first line advanced
// ("Importing Data Please Wait" with zero to three dots, then round again),
// and the approximate percentage under it when tag holds one.
QString nextImportCaption(const QString &caption, const QString &tag);

inline const QString kImportingCaption = QStringLiteral("Importing Data Please Wait");

// The fields of a line, split at every occurrence of the delimiter.
QStringList splitFields(const QString &line, const QString &delimiter);

// The header text of the first line's fields (each followed by ";&&;") and
// the names it gives back (split at ";&&;", the empty last piece left out).
QString headerText(const QStringList &fields);
QStringList headerNames(const QString &headerText);

// [name] with every "]" doubled, so a name from the file stays one name.
QString bracketed(const QString &name);

// How the import writes the names it builds into statements: in brackets,
// or for a PostgreSQL profile in double quotes (PostgreSQL has no brackets).
enum class ImportDialect { Brackets, PostgreSql };
ImportDialect importDialectOf(const QString &typeText);

// "name" with every '"' doubled.
QString doubleQuoted(const QString &name);

// CREATE TABLE [dbo].[T] ( [a] varchar (500)  NULL , ... ) ON [PRIMARY];
// for PostgreSQL CREATE TABLE T ( "a" varchar (500)  NULL , ... ), the table
// written as for the INSERTs, so both name the same table.
QString createTableStatement(const QString &table, const QStringList &names,
                             ImportDialect dialect = ImportDialect::Brackets);

// " ([a],[b]) " for the names (" ("a","b") " for PostgreSQL); empty without names.
QString insertColumnList(const QStringList &names, ImportDialect dialect = ImportDialect::Brackets);

// The values of a line as quoted text literals: every ' doubled (and for
// the type "MYSQL" every backslash doubled first), every delimiter
// replaced by ',', one quote at each end.
QString literalValues(const QString &line, const QString &delimiter, const QString &typeText);

// " insert into T " + column list + " values (" + values + ")".
QString insertStatement(const QString &table, const QString &columnList, const QString &values);

// "?,?,?" for n parameters.
QString parameterMarkers(int count);

}  // namespace vantrel
