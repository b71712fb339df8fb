#pragma once

// Splits one line of SQL into the pieces the query box colours: keywords,
// strings, numbers, comments and quoted names. A line is read on its own,
// given the state the line before ended in, so a script can be coloured a
// screenful at a time.

#include "ConnectionStrings.h"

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

// The way of writing SQL the colours follow: the servers differ in their
// comments, their quotes and what escapes a quote.
// - Standard (SQLite, Access, Oracle): -- comments, /* */ that do not nest,
//   a quote doubled stands for itself, "..." [...] `...` are names.
// - MySql: also # comments, -- only when a space (or the line end) follows,
//   a backslash escapes the next character inside quotes, "..." is a
//   string, [ quotes nothing.
// - SqlServer: /* */ nest, "..." and [...] are names, ` quotes nothing.
enum class SqlDialect { Standard, MySql, SqlServer };

// The dialect of a profile's database type.
SqlDialect sqlDialectOf(DatabaseType type);

// A construct that can run on past the end of a line.
enum class SqlConstruct : quint8 {
    None = 0,
    BlockComment, // /* ... */
    SingleQuoted, // '...'
    DoubleQuoted, // "..."
    Bracketed,    // [...]
    BackQuoted,   // `...`
};

// Where a line ends: outside everything, or inside a construct that goes on
// in the next line.
struct SqlLineState {
    SqlConstruct construct = SqlConstruct::None;
    // The block comments open there, one inside another where they nest.
    int commentDepth = 0;
    bool operator==(const SqlLineState &) const = default;
};

// Appends the spans of line to spans (in order, never overlapping) and
// returns the state the line ends in.
SqlLineState lexSqlLine(QStringView line, SqlLineState start, QList<SqlSpan> &spans,
                        SqlDialect dialect = SqlDialect::Standard);

} // namespace vantrel
