#include "SqlLexer.h"

#include <QLatin1StringView>

#include <algorithm>
#include <vector>

namespace vantrel {

namespace {

// The words of the SQL the servers this program talks to share, and the
// common ones each of them adds; a name that is also a keyword is coloured
// as one, as readers of SQL expect.
constexpr const char *kKeywords[] = {
    "ADD", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "AUTO_INCREMENT", "AUTOINCREMENT", "AVG", "BEGIN",
    "BETWEEN", "BIGINT", "BINARY", "BIT", "BLOB", "BOOLEAN", "BREAK", "BY", "CASCADE", "CASE", "CAST", "CHAR",
    "CHARACTER", "CHECK", "CLOSE", "CLUSTERED", "COALESCE", "COLLATE", "COLUMN", "COMMIT", "CONSTRAINT",
    "CONTINUE", "CONVERT", "COUNT", "CREATE", "CROSS", "CURRENT", "CURRENT_DATE", "CURRENT_TIME",
    "CURRENT_TIMESTAMP", "CURSOR", "DATABASE", "DATE", "DATETIME", "DATETIME2", "DEALLOCATE", "DECIMAL",
    "DECLARE", "DEFAULT", "DELETE", "DESC", "DISTINCT", "DOUBLE", "DROP", "ELSE", "END", "ESCAPE", "EXCEPT",
    "EXEC", "EXECUTE", "EXISTS", "FALSE", "FETCH", "FLOAT", "FOR", "FOREIGN", "FROM", "FULL", "FUNCTION", "GO",
    "GOTO", "GRANT", "GROUP", "HAVING", "IDENTITY", "IF", "IN", "INDEX", "INNER", "INSERT", "INT", "INTEGER",
    "INTERSECT", "INTO", "IS", "JOIN", "KEY", "LEFT", "LIKE", "LIMIT", "MAX", "MERGE", "MIN", "NCHAR",
    "NONCLUSTERED", "NOT", "NULL", "NUMERIC", "NVARCHAR", "OF", "OFF", "OFFSET", "ON", "OPEN", "OR", "ORDER",
    "OUTER", "OVER", "PARTITION", "PERCENT", "PRIMARY", "PRINT", "PROC", "PROCEDURE", "REAL", "REFERENCES",
    "REPLACE", "RETURN", "RETURNS", "REVOKE", "RIGHT", "ROLLBACK", "ROW", "ROWS", "SAVE", "SCHEMA", "SELECT",
    "SET", "SMALLINT", "SOME", "SUM", "TABLE", "TEXT", "THEN", "TIME", "TIMESTAMP", "TINYINT", "TO", "TOP",
    "TRAN", "TRANSACTION", "TRIGGER", "TRUE", "TRUNCATE", "UNION", "UNIQUE", "UNSIGNED", "UPDATE", "USE",
    "USING", "VALUES", "VARBINARY", "VARCHAR", "VIEW", "WHEN", "WHERE", "WHILE", "WITH",
};

// Sorting and searching must both use this order. Ignoring case compares letters in lower case,
// which puts '_' before 'i', while plain upper-case order puts it after 'I'; AUTO_INCREMENT and
// AUTOINCREMENT would change places.
bool caseBlindLess(QStringView a, QStringView b) { return a.compare(b, Qt::CaseInsensitive) < 0; }

bool isKeyword(QStringView word)
{
    // Sorted once with the comparison the look-up uses.
    static const std::vector<QString> sorted = [] {
        std::vector<QString> words;
        for (const char *k : kKeywords)
            words.push_back(QString::fromLatin1(k));
        std::sort(words.begin(), words.end(), [](const QString &a, const QString &b) { return caseBlindLess(a, b); });
        return words;
    }();
    // lower_bound gives the first keyword not less than the word, which need not be equal: SEL
    // lands on SELECT. Hence the comparison after it.
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), word,
                                     [](const QString &k, QStringView w) { return caseBlindLess(k, w); });
    return it != sorted.end() && it->compare(word, Qt::CaseInsensitive) == 0;
}

// What sets one dialect's lines apart from another's.
struct Rules {
    bool hashComments = false;        // # to the end of the line
    bool dashesNeedSpace = false;     // -- is a comment only before a space or the line end
    bool backslashEscapes = false;    // \ takes the next character into a quoted text
    bool doubleQuotedStrings = false; // "..." is a string, not a name
    bool nestedComments = false;      // /* /* */ */ is one comment
    bool brackets = true;             // [...] is a name
    bool backQuotes = true;           // `...` is a name
};

Rules rulesOf(SqlDialect dialect)
{
    Rules rules;
    switch (dialect) {
    case SqlDialect::Standard:
        break;
    case SqlDialect::MySql:
        rules.hashComments = rules.dashesNeedSpace = rules.backslashEscapes = rules.doubleQuotedStrings = true;
        rules.brackets = false;
        break;
    case SqlDialect::SqlServer:
        rules.nestedComments = true;
        rules.backQuotes = false;
        break;
    }
    return rules;
}

// # begins a temporary table's name where it begins no comment.
bool isWordStart(QChar c, const Rules &rules)
{
    return c.isLetter() || c == u'_' || c == u'@' || (c == u'#' && !rules.hashComments);
}
bool isWordChar(QChar c, const Rules &rules)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'$' || (c == u'#' && !rules.hashComments);
}
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isHexDigit(QChar c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

SqlToken tokenOf(SqlConstruct construct, const Rules &rules)
{
    switch (construct) {
    case SqlConstruct::BlockComment:
        return SqlToken::Comment;
    case SqlConstruct::SingleQuoted:
        return SqlToken::String;
    case SqlConstruct::DoubleQuoted:
        return rules.doubleQuotedStrings ? SqlToken::String : SqlToken::QuotedName;
    default:
        return SqlToken::QuotedName;
    }
}

bool startsAt(QStringView s, qsizetype i, QStringView what) { return s.sliced(i).startsWith(what); }

// Reads on from `from` inside a construct to just after its end, or to the
// end of the line; returns the state there (None once it has ended).
SqlLineState finish(SqlLineState state, QStringView s, qsizetype from, qsizetype &end, const Rules &rules)
{
    const qsizetype n = s.size();
    if (state.construct == SqlConstruct::BlockComment) {
        for (qsizetype i = from; i + 1 < n; ++i) {
            if (rules.nestedComments && startsAt(s, i, u"/*")) {
                ++state.commentDepth;
                ++i;
            } else if (startsAt(s, i, u"*/")) {
                ++i;
                if (--state.commentDepth == 0 || !rules.nestedComments) {
                    end = i + 1;
                    return {};
                }
            }
        }
        end = n;
        return state;
    }
    const QChar closer = state.construct == SqlConstruct::SingleQuoted   ? u'\''
                         : state.construct == SqlConstruct::DoubleQuoted ? u'"'
                         : state.construct == SqlConstruct::Bracketed    ? u']'
                                                                         : u'`';
    const bool escapes = rules.backslashEscapes && state.construct != SqlConstruct::BackQuoted;
    for (qsizetype i = from; i < n; ++i) {
        if (escapes && s[i] == u'\\') {
            ++i; // the escaped character, also a quote
            continue;
        }
        if (s[i] != closer)
            continue;
        // A closing quote written twice stands for itself.
        if (i + 1 < n && s[i + 1] == closer) {
            ++i;
            continue;
        }
        end = i + 1;
        return {};
    }
    end = n;
    return state;
}

SqlConstruct openerAt(QStringView s, qsizetype i, const Rules &rules)
{
    switch (s[i].unicode()) {
    case u'\'':
        return SqlConstruct::SingleQuoted;
    case u'"':
        return SqlConstruct::DoubleQuoted;
    case u'[':
        return rules.brackets ? SqlConstruct::Bracketed : SqlConstruct::None;
    case u'`':
        return rules.backQuotes ? SqlConstruct::BackQuoted : SqlConstruct::None;
    case u'/':
        return i + 1 < s.size() && s[i + 1] == u'*' ? SqlConstruct::BlockComment : SqlConstruct::None;
    default:
        return SqlConstruct::None;
    }
}

bool lineCommentAt(QStringView s, qsizetype i, const Rules &rules)
{
    if (rules.hashComments && s[i] == u'#')
        return true;
    if (!startsAt(s, i, u"--"))
        return false;
    // a--1 subtracts minus one where the dashes need a space after them.
    return !rules.dashesNeedSpace || i + 2 == s.size() || s[i + 2].isSpace() ||
           s[i + 2].category() == QChar::Other_Control;
}

// Expects a digit at i, or a dot with a digit after it, and returns the position just past the
// number.
qsizetype numberEnd(QStringView s, qsizetype i)
{
    const qsizetype n = s.size();
    // Needs at least one hex digit after the x. Otherwise only the 0 is a number, and the x is
    // read next as the start of a word.
    if (s[i] == u'0' && i + 2 < n && (s[i + 1] == u'x' || s[i + 1] == u'X') && isHexDigit(s[i + 2])) {
        i += 2;
        while (i < n && isHexDigit(s[i]))
            ++i;
        return i;
    }
    while (i < n && isDigit(s[i]))
        ++i;
    if (i < n && s[i] == u'.') {
        ++i;
        while (i < n && isDigit(s[i]))
            ++i;
    }
    // The exponent is taken only if a digit follows the e and its optional sign, so i moves only
    // once that is known: 1.5e-3 is read to 6, while 1e stops at 1 and leaves the e to be read as
    // a word.
    if (i + 1 < n && (s[i] == u'e' || s[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < n && (s[j] == u'+' || s[j] == u'-'))
            ++j;
        if (j < n && isDigit(s[j])) {
            while (j < n && isDigit(s[j]))
                ++j;
            i = j;
        }
    }
    return i;
}

} // namespace

SqlDialect sqlDialectOf(DatabaseType type)
{
    switch (type) {
    case DatabaseType::MySql:
        return SqlDialect::MySql;
    case DatabaseType::Sql:
    case DatabaseType::SqlExpress:
        return SqlDialect::SqlServer;
    default:
        return SqlDialect::Standard;
    }
}

SqlLineState lexSqlLine(QStringView s, SqlLineState start, QList<SqlSpan> &spans, SqlDialect dialect)
{
    const Rules rules = rulesOf(dialect);
    const qsizetype n = s.size();
    auto add = [&spans](qsizetype from, qsizetype to, SqlToken token) {
        if (to > from)
            spans.append({from, to - from, token});
    };
    // A construct that began on an earlier line, then one that begins here,
    // runs to its end or to the end of the line.
    auto runConstruct = [&](SqlLineState state, qsizetype from, qsizetype contentFrom, qsizetype &end) {
        const SqlLineState after = finish(state, s, contentFrom, end, rules);
        add(from, end, tokenOf(state.construct, rules));
        return after;
    };
    qsizetype i = 0;
    if (start.construct != SqlConstruct::None) {
        const SqlLineState after = runConstruct(start, 0, 0, i);
        if (after.construct != SqlConstruct::None)
            return after;
    }
    while (i < n) {
        const QChar c = s[i];
        if (lineCommentAt(s, i, rules)) {
            add(i, n, SqlToken::Comment);
            return {};
        }
        // N'...' is a string of national characters.
        const bool national = (c == u'N' || c == u'n') && i + 1 < n && s[i + 1] == u'\'';
        const SqlConstruct opener = national ? SqlConstruct::SingleQuoted : openerAt(s, i, rules);
        if (opener != SqlConstruct::None) {
            const bool comment = opener == SqlConstruct::BlockComment;
            const qsizetype contentFrom = i + (national || comment ? 2 : 1);
            const SqlLineState after = runConstruct({opener, comment ? 1 : 0}, i, contentFrom, i);
            if (after.construct != SqlConstruct::None)
                return after;
        } else if (isDigit(c) || (c == u'.' && i + 1 < n && isDigit(s[i + 1]))) {
            const qsizetype end = numberEnd(s, i);
            add(i, end, SqlToken::Number);
            i = end;
        } else if (isWordStart(c, rules)) {
            qsizetype end = i + 1;
            while (end < n && isWordChar(s[end], rules))
                ++end;
            if (isKeyword(s.sliced(i, end - i)))
                add(i, end, SqlToken::Keyword);
            i = end;
        } else {
            ++i;
        }
    }
    return {};
}

} // namespace vantrel
