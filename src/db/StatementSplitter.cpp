/*
 * Cuts a text of several SQL statements into pieces for drivers that take one at a time. The
 * PostgreSQL side scans the characters itself, jumping over quoted parts and comments so that only
 * a ";" outside them ends a piece; the SQLite side offers growing candidates to
 * sqlite3_complete(). Both keep each ";" with its statement, add whatever follows the last cut,
 * and pass the pieces through the same filter, which drops the ones without a statement.
 */
#include "StatementSplitter.h"

#include <sqlite3.h>

namespace vantrel {

namespace {
// True when something other than blanks, comments and ";" remains.
bool holdsStatement(const QString &piece)
{
    for (qsizetype i = 0; i < piece.size(); ++i) {
        const QChar c = piece[i];
        if (c.isSpace() || c == QLatin1Char(';'))
            continue;
        if (piece.mid(i, 2) == QLatin1String("--")) {
            // Lands on the line break itself; the loop's own increment then steps past it. A
            // comment with no line break after it runs to the end, so nothing can follow.
            i = piece.indexOf(QLatin1Char('\n'), i);
            if (i < 0)
                return false;
            continue;
        }
        if (piece.mid(i, 2) == QLatin1String("/*")) {
            i = piece.indexOf(QLatin1String("*/"), i + 2);
            if (i < 0)
                return false;
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

// The result is never empty: a text of blanks or comments alone, even an empty one, comes back
// whole as the single entry.
QStringList keepStatements(const QStringList &pieces, const QString &text)
{
    QStringList statements;
    for (const QString &piece : pieces) {
        if (holdsStatement(piece))
            statements << piece;
    }
    if (statements.isEmpty())
        statements << text; // let the driver say what is wrong with it
    return statements;
}

bool isIdentifierChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); }

// Where the quoted part that opens at i ends (one past its last character),
// or the text's end when it never closes.
qsizetype pastQuoted(const QString &t, qsizetype i, QChar quote, bool backslashEscapes)
{
    for (qsizetype j = i + 1; j < t.size(); ++j) {
        if (backslashEscapes && t[j] == QLatin1Char('\\')) {
            ++j;
        } else if (t[j] == quote) {
            // In 'it''s' the quote at index 3 is followed by another, so both are skipped; the one
            // at index 6 closes and 7 is returned.
            if (j + 1 < t.size() && t[j + 1] == quote)
                ++j; // a doubled quote stands for itself
            else
                return j + 1;
        }
    }
    return t.size();
}

// The tag of a dollar quote ("$$" or "$name$") opening at i, empty when
// none opens there ("$1" is a parameter).
QString dollarTag(const QString &t, qsizetype i)
{
    // A "$" after an identifier character belongs to that name, as in a$b$, and opens no quote.
    if (i > 0 && isIdentifierChar(t[i - 1]))
        return {};
    qsizetype j = i + 1;
    if (j < t.size() && t[j].isDigit())
        return {};
    while (j < t.size() && t[j] != QLatin1Char('$') && (t[j].isLetterOrNumber() || t[j] == QLatin1Char('_')))
        ++j;
    if (j < t.size() && t[j] == QLatin1Char('$'))
        return t.mid(i, j + 1 - i);
    return {};
}

qsizetype pastBlockComment(const QString &t, qsizetype i)
{
    int depth = 0;
    for (qsizetype j = i; j + 1 < t.size(); ++j) {
        if (t[j] == QLatin1Char('/') && t[j + 1] == QLatin1Char('*')) {
            ++depth;
            ++j;
        } else if (t[j] == QLatin1Char('*') && t[j + 1] == QLatin1Char('/')) {
            ++j;
            if (--depth == 0)
                return j + 1;
        }
    }
    return t.size();
}
} // namespace

QStringList splitPostgreSqlStatements(const QString &t)
{
    QStringList pieces;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < t.size()) {
        const QChar c = t[i];
        const QChar next = i + 1 < t.size() ? t[i + 1] : QChar();
        if (c == QLatin1Char('\'')) {
            // The E counts as a prefix only when it stands alone: in LIKE'a' it ends a word, so a
            // backslash in that text stays an ordinary character.
            const bool escapes = i > 0 && (t[i - 1] == QLatin1Char('E') || t[i - 1] == QLatin1Char('e')) &&
                                 (i < 2 || !isIdentifierChar(t[i - 2]));
            i = pastQuoted(t, i, c, escapes);
        } else if (c == QLatin1Char('"')) {
            i = pastQuoted(t, i, c, false);
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            const qsizetype end = t.indexOf(QLatin1Char('\n'), i);
            i = end < 0 ? t.size() : end + 1;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            i = pastBlockComment(t, i);
        } else if (c == QLatin1Char('$')) {
            const QString tag = dollarTag(t, i);
            if (tag.isEmpty()) {
                ++i;
            } else {
                // The search starts behind the opening tag, which would otherwise match itself. An
                // unclosed quote takes the rest of the text, semicolons included.
                const qsizetype end = t.indexOf(tag, i + tag.size());
                i = end < 0 ? t.size() : end + tag.size();
            }
        } else if (c == QLatin1Char(';')) {
            pieces << t.mid(start, i + 1 - start);
            start = ++i;
        } else {
            ++i;
        }
    }
    pieces << t.mid(start);
    return keepStatements(pieces, t);
}

QStringList splitSqliteStatements(const QString &text)
{
    QStringList pieces;
    qsizetype start = 0;
    // Each ";" is only a possible end. In "SELECT ';'; SELECT 2" the one at index 8 leaves an open
    // quote, so start stays at 0; the one at index 10 completes the statement and start moves to
    // 11.
    for (qsizetype pos = text.indexOf(QLatin1Char(';')); pos >= 0; pos = text.indexOf(QLatin1Char(';'), pos + 1)) {
        const QString candidate = text.mid(start, pos + 1 - start);
        if (sqlite3_complete(candidate.toUtf8().constData())) {
            pieces << candidate;
            start = pos + 1;
        }
    }
    pieces << text.mid(start);
    return keepStatements(pieces, text);
}

} // namespace vantrel
