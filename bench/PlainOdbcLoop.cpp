/*
 * Times nothing itself: it runs a statement the simplest way ODBC offers, one row per fetch and
 * one call per value, and returns the rows and bytes for the caller to check. The connection and
 * its handles live only for the one call.
 */
#include "PlainOdbcLoop.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <vector>

namespace vantrel::bench {

LoopResult plainOdbcLoop(const QString &odbcConnectionString, const QString &statement)
{
    LoopResult result;
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    QString connect = odbcConnectionString;
    if (!SQL_SUCCEEDED(SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR *>(connect.data()),
                                         SQLSMALLINT(connect.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
        std::fprintf(stderr, "plain loop: connect failed\n");
        return result;
    }
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    QString text = statement;
    SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR *>(text.data()), SQLINTEGER(text.size()));
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    // One buffer of 8192 units, 16384 bytes, is reused and overwritten by every value, as only the
    // lengths are kept.
    std::vector<SQLWCHAR> buffer(8192);
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
            SQLLEN indicator = 0;
            SQLGetData(stmt, c, SQL_C_WCHAR, buffer.data(), SQLLEN(buffer.size() * sizeof(SQLWCHAR)), &indicator);
            // The length is in bytes, so 'city 5' adds 12. NULL gives a negative indicator and
            // adds nothing.
            if (indicator > 0)
                result.textBytes += indicator;
        }
        ++result.rows;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return result;
}

} // namespace vantrel::bench
