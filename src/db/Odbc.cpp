/*
 * Wraps the ODBC calls the engine shares and turns their failures into DbError. Every handle
 * descends from the one environment, and allocate creates the handles below it. execDirect,
 * prepare and moreResults return the plain result code, which the caller passes to check before
 * making another call on that handle, since a new call replaces the diagnostic records.
 */
#include "Odbc.h"

#include "SqliteLibrary.h"

#include <QByteArray>

#include <algorithm>


namespace vantrel::odbc {

SQLHENV environment()
{
    // Built by the first caller while concurrent callers wait; if the lambda throws, the next call
    // tries again.
    static Handle env = [] {
        prepareSqliteLibrary(); // before a driver can load it
        SQLHANDLE h = SQL_NULL_HANDLE;
        if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)))
            throw DbError(DbError::NotFound, QStringLiteral("The ODBC driver manager could not be initialised."));
        // Has to come before any connection is allocated from this environment; ODBC refuses that
        // while no version is set.
        SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return Handle(SQL_HANDLE_ENV, h);
    }();
    return env.get();
}

Handle allocate(SQLSMALLINT type, SQLHANDLE parent)
{
    SQLHANDLE h = SQL_NULL_HANDLE;
    SQLRETURN rc = SQLAllocHandle(type, parent, &h);
    if (!succeeded(rc)) {
        // A failed allocation leaves no child to ask, so the records are read from the parent: the
        // connection for a statement, the environment for a connection.
        SQLSMALLINT parentType = type == SQL_HANDLE_STMT ? SQL_HANDLE_DBC : SQL_HANDLE_ENV;
        throw errorFrom(parentType, parent, QStringLiteral("Could not allocate an ODBC handle."));
    }
    return Handle(type, h);
}

std::vector<DbDiagnostic> diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    std::vector<DbDiagnostic> records;
    if (handle == SQL_NULL_HANDLE)
        return records;
    // Records are numbered from 1, and the first number without one ends the loop.
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[2048];
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRecW(type, handle, i, state, &native, message,
                                      SQLSMALLINT(std::size(message)), &length);
        if (!succeeded(rc))
            break;
        // The driver reports the full length even when it cut the message: 3000 is clamped to
        // 2047, what the buffer holds besides its terminator.
        length = std::min<SQLSMALLINT>(length, SQLSMALLINT(std::size(message) - 1));
        records.push_back({fromWide(state, 5), long(native), fromWide(message, length)});
    }
    return records;
}

DbError errorFrom(SQLSMALLINT type, SQLHANDLE handle, const QString &fallback)
{
    auto records = diagnostics(type, handle);
    if (records.empty())
        return DbError(DbError::NotFound, fallback);
    return DbError(errorNumberFor(records), describe(records));
}

SQLRETURN check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char *what)
{
    // SQL_NO_DATA is no failure and is returned, so callers can test for it.
    if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE)
        throw errorFrom(type, handle, QStringLiteral("%1 failed.").arg(QLatin1String(what)));
    return rc;
}

SQLRETURN moreResults(SQLHSTMT statement)
{
    const SQLRETURN rc = SQLMoreResults(statement);
    if (rc != SQL_ERROR)
        return rc;
    const std::vector<DbDiagnostic> records = diagnostics(SQL_HANDLE_STMT, statement);
    const bool unsupported = std::any_of(records.begin(), records.end(), [](const DbDiagnostic &d) {
        return d.sqlState == QLatin1String("IM001");
    });
    // Reading the records does not remove them, so the caller's check can still raise the real
    // error from them.
    return unsupported ? SQL_NO_DATA : rc;
}

SQLRETURN execDirect(SQLHSTMT statement, const QString &text, bool utf8)
{
    if (!utf8)
        return SQLExecDirectW(statement, wide(text), SQLINTEGER(text.size()));
    // The length passed on is in UTF-8 bytes, not QChars: an emoji is 2 in text.size() but 4 here.
    QByteArray bytes = text.toUtf8();
    return SQLExecDirect(statement, reinterpret_cast<SQLCHAR *>(bytes.data()), SQLINTEGER(bytes.size()));
}

SQLRETURN prepare(SQLHSTMT statement, const QString &text, bool utf8)
{
    if (!utf8)
        return SQLPrepareW(statement, wide(text), SQLINTEGER(text.size()));
    QByteArray bytes = text.toUtf8();
    return SQLPrepare(statement, reinterpret_cast<SQLCHAR *>(bytes.data()), SQLINTEGER(bytes.size()));
}

QString columnAttribute(SQLHSTMT statement, SQLUSMALLINT column, SQLUSMALLINT attribute)
{
    SQLWCHAR buffer[512] = {};
    SQLSMALLINT bytes = 0;
    if (!succeeded(SQLColAttributeW(statement, column, attribute, buffer, sizeof(buffer), &bytes, nullptr)))
        return {};
    // The length comes in bytes, so 20 means 10 characters; the cap covers a value longer than the
    // buffer.
    return fromWide(buffer, std::min<qsizetype>(bytes / qsizetype(sizeof(SQLWCHAR)), 511));
}

} // namespace vantrel::odbc
