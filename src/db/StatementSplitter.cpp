/*
 * Cuts a text at the semicolons where SQLite itself sees a statement end. Each ";" is only a
 * candidate: when sqlite3_complete refuses the text since the last cut, as inside a quote or
 * trigger body, the candidate grows to the next ";".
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
            i = piece.indexOf(QLatin1Char('\n'), i);
            if (i < 0)
                return false;
            continue;
        }
        if (piece.mid(i, 2) == QLatin1String("/*")) {
            i = piece.indexOf(QLatin1String("*/"), i + 2);
            if (i < 0)
                return false;
            // indexOf left i on the "*"; this step and the loop's own pass both characters.
            ++i;
            continue;
        }
        return true;
    }
    return false;
}
} // namespace

QStringList splitSqliteStatements(const QString &text)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype pos = text.indexOf(QLatin1Char(';')); pos >= 0; pos = text.indexOf(QLatin1Char(';'), pos + 1)) {
        const QString candidate = text.mid(start, pos + 1 - start);
        if (sqlite3_complete(candidate.toUtf8().constData())) {
            pieces << candidate;
            start = pos + 1;
        }
    }
    // The rest after the last cut may lack its ";" and still be a statement, so it is kept for the
    // filter below.
    pieces << text.mid(start);
    QStringList statements;
    for (const QString &piece : pieces) {
        if (holdsStatement(piece))
            statements << piece;
    }
    if (statements.isEmpty())
        statements << text; // let the driver say what is wrong with it
    return statements;
}

} // namespace vantrel
