#pragma once

// Splits one line of SQL into the pieces the query box colours: keywords,
// strings, numbers, comments and quoted names. A line is read on its own,
// given the state the line before ended in, so a script can be coloured a
// screenful at a time.

#include <QList>
#include <QStringView>

namespace vantrel {

enum class SqlToken { Keyword, String, Number, Comment, QuotedName };

struct SqlSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    SqlToken token = SqlToken::Keyword;
    bool operator==(const SqlSpan &) const = default;
};

// Where a line ends: outside everything, or inside a construct that goes on
// in the next line.
enum class SqlLineState : int {
    Normal = 0,
    BlockComment,  // /* ... */
    SingleQuoted,  // '...'
    DoubleQuoted,  // "..."
    Bracketed,     // [...]
    BackQuoted,    // `...`
};

// Appends the spans of line to spans (in order, never overlapping) and
// returns the state the line ends in.
SqlLineState lexSqlLine(QStringView line, SqlLineState start, QList<SqlSpan> &spans);

} // namespace vantrel
