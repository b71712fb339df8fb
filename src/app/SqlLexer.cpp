/*
 * Splits one line of SQL into spans to colour and returns the state the next line starts in, so a
 * comment or quoted text can run over many lines. lexSqlLine first finishes whatever the previous
 * line left open, then moves left to right, handing openers to finish, digits to numberEnd and
 * words to isKeyword. Spans are appended in text order and do not overlap; plain names, operators
 * and blanks get none. Nothing is kept between calls except the sorted keyword list, so the caller
 * has to pass each line the state returned for the line before.
 */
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

// '@' and '#' belong to the word, so @count is read whole and not coloured as COUNT. Digits and
// '$' can continue a word but not start one.
bool isWordStart(QChar c) { return c.isLetter() || c == u'_' || c == u'@' || c == u'#'; }
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$'; }
// Only ASCII digits count; QChar::isDigit would also accept those of other scripts.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isHexDigit(QChar c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

SqlToken tokenOf(SqlLineState state)
{
    switch (state) {
    case SqlLineState::BlockComment:
        return SqlToken::Comment;
    case SqlLineState::SingleQuoted:
        return SqlToken::String;
    // Double quotes, brackets and back quotes all mark names. Normal does not get here, as
    // lexSqlLine calls this only for an open construct.
    default:
        return SqlToken::QuotedName;
    }
}

// Reads on from `from` inside a construct to just after its end; false when
// the line ends first. A closing quote written twice stands for itself.
bool finish(SqlLineState state, QStringView s, qsizetype from, qsizetype &end)
{
    const qsizetype n = s.size();
    if (state == SqlLineState::BlockComment) {
        // Block comments do not nest: the first closing mark ends the comment, however many were
        // opened inside it.
        const qsizetype close = s.indexOf(u"*/", from);
        end = close < 0 ? n : close + 2;
        return close >= 0;
    }
    const QChar closer = state == SqlLineState::SingleQuoted ? u'\''
                         : state == SqlLineState::DoubleQuoted ? u'"'
                         : state == SqlLineState::Bracketed    ? u']'
                                                               : u'`';
    for (qsizetype i = from; i < n; ++i) {
        if (s[i] != closer)
            continue;
        // Skips both quotes of a pair. In 'it''s', read from 1, the quotes at 3 and 4 are passed
        // over and the one at 6 closes, so end is 7. A quote that is the last character of the
        // line has no partner and closes.
        if (i + 1 < n && s[i + 1] == closer) {
            ++i;
            continue;
        }
        end = i + 1;
        return true;
    }
    end = n;
    return false;
}

SqlLineState openerAt(QStringView s, qsizetype i)
{
    switch (s[i].unicode()) {
    case u'\'':
        return SqlLineState::SingleQuoted;
    case u'"':
        return SqlLineState::DoubleQuoted;
    case u'[':
        return SqlLineState::Bracketed;
    case u'`':
        return SqlLineState::BackQuoted;
    case u'/':
        return i + 1 < s.size() && s[i + 1] == u'*' ? SqlLineState::BlockComment : SqlLineState::Normal;
    default:
        return SqlLineState::Normal;
    }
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

SqlLineState lexSqlLine(QStringView s, SqlLineState start, QList<SqlSpan> &spans)
{
    const qsizetype n = s.size();
    auto add = [&spans](qsizetype from, qsizetype to, SqlToken token) {
        if (to > from)
            spans.append({from, to - from, token});
    };
    // A construct that began on an earlier line, then one that begins here,
    // runs to its end or to the end of the line.
    auto runConstruct = [&](SqlLineState state, qsizetype from, qsizetype contentFrom, qsizetype &end) {
        // from is a copy, so the span keeps its start even when the caller passes its own i as
        // end, as the main loop does.
        const bool closed = finish(state, s, contentFrom, end);
        add(from, end, tokenOf(state));
        return closed;
    };
    qsizetype i = 0;
    // The opener is on an earlier line, so the content starts at 0. An empty line inside a
    // construct adds no span and hands the same state on.
    if (start != SqlLineState::Normal && !runConstruct(start, 0, 0, i))
        return start;
    while (i < n) {
        const QChar c = s[i];
        // Quoted text and block comments are jumped over whole, so two dashes inside them are not
        // seen here. The comment ends with the line, hence Normal.
        if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            add(i, n, SqlToken::Comment);
            return SqlLineState::Normal;
        }
        // N'...' is a string of national characters.
        const bool national = (c == u'N' || c == u'n') && i + 1 < n && s[i + 1] == u'\'';
        // Tested before the word branch, which would otherwise take the N as a name. In N'a' the
        // content starts at 2 and one string span covers all four characters.
        const SqlLineState opener = national ? SqlLineState::SingleQuoted : openerAt(s, i);
        if (opener != SqlLineState::Normal) {
            // Skipping both characters of a comment's opener keeps its star from also serving as
            // the star of the closing mark.
            const qsizetype contentFrom = i + (national || opener == SqlLineState::BlockComment ? 2 : 1);
            if (!runConstruct(opener, i, contentFrom, i))
                return opener;
        } else if (isDigit(c) || (c == u'.' && i + 1 < n && isDigit(s[i + 1]))) {
            const qsizetype end = numberEnd(s, i);
            add(i, end, SqlToken::Number);
            i = end;
        } else if (isWordStart(c)) {
            qsizetype end = i + 1;
            while (end < n && isWordChar(s[end]))
                ++end;
            if (isKeyword(s.sliced(i, end - i)))
                add(i, end, SqlToken::Keyword);
            // Moves past the whole word whether or not it is a keyword, so the OR in ORDERS is not
            // coloured.
            i = end;
        } else {
            // Each branch moves i forward by at least one, which is what ends the loop.
            ++i;
        }
    }
    return SqlLineState::Normal;
}

} // namespace vantrel
