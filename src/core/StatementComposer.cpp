/*
 * Picks the text to send, strips its outer spaces and, for a SQL type, may add a second query that
 * counts affected rows.
 */
#include "StatementComposer.h"

namespace vantrel {

namespace {

// Only the space character is stripped; tabs and line breaks at either end stay.
QString withoutOuterSpaces(const QString &text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && text[start] == QLatin1Char(' '))
        ++start;
    while (end > start && text[end - 1] == QLatin1Char(' '))
        --end;
    return text.mid(start, end - start);
}

} // namespace

ComposedStatement composeStatement(const QString &queryText, const QString &selection, bool onlySelected,
                                   const QString &typeText)
{
    ComposedStatement statement;
    statement.text = withoutOuterSpaces(onlySelected && !selection.isEmpty() ? selection : queryText);
    // Five characters decide, compared case-sensitively: "update t" gives "updat". The type text
    // matches in any case.
    const QString head = statement.text.left(5);
    if ((head == QLatin1String("updat") || head == QLatin1String("inser")) &&
        typeText.toUpper() == QLatin1String("SQL")) {
        statement.text += QStringLiteral(" select @@RowCount as 'Affected Rows' ");
        statement.countSuffix = true;
    }
    return statement;
}

} // namespace vantrel
