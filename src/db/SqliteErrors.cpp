/*
 * Turns SQLite result codes into DbError values, choosing the number by code and, for the generic
 * error, by message text.
 */
#include "SqliteErrors.h"

#include <sqlite3.h>

namespace vantrel {

long sqliteErrorNumber(int rc, const QString &message)
{
    // The low byte is the primary code, so extended codes match too: 2067, a unique constraint,
    // gives 19, SQLITE_CONSTRAINT.
    switch (rc & 0xFF) {
    case SQLITE_CONSTRAINT:
        return DbError::Constraint;
    case SQLITE_ERROR:
        // The library tells a statement's errors apart by their text only.
        if (message.startsWith(QLatin1String("no such table:")))
            return DbError::NoSuchTable;
        if (message.contains(QLatin1String("syntax error")) || message == QLatin1String("incomplete input") ||
            message.startsWith(QLatin1String("unrecognized token:")))
            return DbError::Syntax;
        return DbError::NotFound;
    default:
        return DbError::NotFound;
    }
}

DbError sqliteError(sqlite3 *db, int rc)
{
    // The connection's message describes its latest call, so this must run before another call on
    // db.
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    return DbError(sqliteErrorNumber(rc, message),
                   QStringLiteral("[SQLite]%1 (%2)").arg(message).arg(rc & 0xFF));
}

DbError sqliteCancelled() { return DbError(DbError::Cancelled, QStringLiteral("Operation cancelled"), true); }

} // namespace vantrel
