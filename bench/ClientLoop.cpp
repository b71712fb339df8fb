#include "ClientLoop.h"

#include <QElapsedTimer>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vantrel::bench {

namespace {

constexpr SQLULEN kRowset = 1000;

struct Session {
    SQLHENV env = SQL_NULL_HANDLE;
    SQLHDBC dbc = SQL_NULL_HANDLE;
    SQLHSTMT stmt = SQL_NULL_HANDLE;
    bool open = false;

    explicit Session(const QString &odbcConnectionString)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        QString connect = odbcConnectionString;
        open = SQL_SUCCEEDED(SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR *>(connect.data()),
                                               SQLSMALLINT(connect.size()), nullptr, 0, nullptr,
                                               SQL_DRIVER_NOPROMPT));
        if (!open)
            std::fprintf(stderr, "client loop: connect failed\n");
        else
            SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    }
    ~Session()
    {
        if (stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (open)
            SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    bool execute(const QString &statement)
    {
        QString text = statement;
        return SQL_SUCCEEDED(SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR *>(text.data()), SQLINTEGER(text.size())));
    }
};

} // namespace

LoopResult clientLoop(const QString &odbcConnectionString, const QString &statement)
{
    LoopResult result;
    Session session(odbcConnectionString);
    if (!session.open)
        return result;
    SQLHSTMT stmt = session.stmt;
    SQLULEN fetched = 0;
    QElapsedTimer clock;
    clock.start();
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowset), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    if (!session.execute(statement)) {
        std::fprintf(stderr, "client loop: execute failed\n");
        return result;
    }
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    std::vector<std::vector<char>> buffers(static_cast<size_t>(columns));
    std::vector<std::vector<SQLLEN>> indicators(static_cast<size_t>(columns));
    std::vector<SQLLEN> widths(static_cast<size_t>(columns), 0);
    for (SQLSMALLINT c = 0; c < columns; ++c) {
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLDescribeColW(stmt, SQLUSMALLINT(c + 1), nullptr, 0, nullptr, &type, &size, nullptr, nullptr);
        widths[size_t(c)] = SQLLEN(std::clamp<SQLULEN>(size, 1, 1024) + 32) * 4 + 1;
        buffers[size_t(c)].resize(size_t(widths[size_t(c)]) * kRowset);
        indicators[size_t(c)].resize(kRowset);
        SQLBindCol(stmt, SQLUSMALLINT(c + 1), SQL_C_CHAR, buffers[size_t(c)].data(), widths[size_t(c)],
                   indicators[size_t(c)].data());
    }
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        for (SQLULEN r = 0; r < fetched; ++r) {
            for (SQLSMALLINT c = 0; c < columns; ++c) {
                const SQLLEN indicator = indicators[size_t(c)][r];
                if (indicator > 0)
                    result.textBytes += indicator;
            }
        }
        result.rows += long(fetched);
    }
    result.seconds = clock.nsecsElapsed() / 1e9;
    return result;
}

double oneCallSeconds(const QString &odbcConnectionString, const QString &statement, long long valueBytes)
{
    Session session(odbcConnectionString);
    if (!session.open)
        return 0;
    std::vector<char> buffer(size_t(valueBytes) + 1);
    QElapsedTimer clock;
    clock.start();
    if (!session.execute(statement) || !SQL_SUCCEEDED(SQLFetch(session.stmt)))
        return 0;
    SQLLEN indicator = 0;
    SQLGetData(session.stmt, 1, SQL_C_CHAR, buffer.data(), SQLLEN(buffer.size()), &indicator);
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (indicator != SQLLEN(valueBytes))
        std::fprintf(stderr, "one call: %lld bytes, expected %lld\n", (long long)indicator, valueBytes);
    return seconds;
}

} // namespace vantrel::bench
