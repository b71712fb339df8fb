/*
 * Times the plain ODBC read that the benchmarks are measured against, in this process or in a
 * child. For a child, the parent starts its own program again with one argument and sends two
 * lines on standard input; the child's main recognises the argument, runs the loop and prints one
 * line of figures, which the parent parses. main must make that check before it starts a thread,
 * or the thread-free figure is not thread-free. Session holds the ODBC handles for both timed
 * functions and connects before their clocks start.
 */
#include "ClientLoop.h"

#include "SqliteLibrary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <thread>
#include <vector>

namespace vantrel::bench {

namespace {

// Rows per fetch. The SQLite driver is as fast with 100 as with 1000; the
// MariaDB driver gains up to about 1000.
constexpr SQLULEN kRowset = 1000;

// Bytes bound for one value of a column, terminator included: what the
// described size needs as UTF-8 and no more. The SQLite driver fills the
// whole buffer behind a value with zeros, so every spare byte costs on
// every row.
SQLLEN boundWidth(SQLSMALLINT type, SQLULEN size)
{
    // A size of 0 counts as 1 and anything above 1024 as 1024, which keeps a column's buffer to
    // about 4 MB for a rowset. Longer values are cut, and clientLoop counts them.
    const SQLULEN chars = std::clamp<SQLULEN>(size, 1, 1024);
    switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        // VARCHAR(24) gets 24 * 4 + 1 = 97 bytes.
        return SQLLEN(chars) * 4 + 1; // up to 4 bytes a character
    // An integer column described with size 10 gets 20 + 12 = 32 bytes.
    default:
        // Numbers and dates: digits, sign, point, exponent or fraction of
        // seconds beyond the described size.
        return SQLLEN(std::max<SQLULEN>(chars, 20)) + 12;
    }
}

// Owns its three handles and frees them at the end of its scope. It must not be copied, as both
// copies would free the same handles.
struct Session {
    SQLHENV env = SQL_NULL_HANDLE;
    SQLHDBC dbc = SQL_NULL_HANDLE;
    SQLHSTMT stmt = SQL_NULL_HANDLE;
    bool open = false;

    explicit Session(const QString &odbcConnectionString)
    {
        // The same library set-up as the program's, whichever comes first.
        prepareSqliteLibrary();
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        // ODBC wants the version set before a connection handle is allocated from the environment.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        // The ODBC call takes a pointer to non-const text, so it gets a copy; execute() does the
        // same.
        QString connect = odbcConnectionString;
        open = SQL_SUCCEEDED(SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR *>(connect.data()),
                                               SQLSMALLINT(connect.size()), nullptr, 0, nullptr,
                                               SQL_DRIVER_NOPROMPT));
        // A statement handle needs a live connection. Without one stmt stays null, so callers test
        // open first.
        if (!open)
            std::fprintf(stderr, "client loop: connect failed\n");
        else
            SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    }
    ~Session()
    {
        // ODBC demands this order: the statement goes first, a connection must be disconnected
        // before it is freed, and the environment goes last.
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
    // The driver writes the number of rows of each fetch into fetched. The last rowset may be
    // short: 2500 rows arrive as 1000, 1000 and 500.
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
    // Buffers get their full size before they are bound, because the driver keeps the pointers; a
    // later resize would leave it writing to freed memory. Row r of a column starts at r times its
    // width.
    for (SQLSMALLINT c = 0; c < columns; ++c) {
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLDescribeColW(stmt, SQLUSMALLINT(c + 1), nullptr, 0, nullptr, &type, &size, nullptr, nullptr);
        widths[size_t(c)] = boundWidth(type, size);
        buffers[size_t(c)].resize(size_t(widths[size_t(c)]) * kRowset);
        indicators[size_t(c)].resize(kRowset);
        SQLBindCol(stmt, SQLUSMALLINT(c + 1), SQL_C_CHAR, buffers[size_t(c)].data(), widths[size_t(c)],
                   indicators[size_t(c)].data());
    }
    long cutShort = 0;
    // A fetch that cuts a value returns success with information, which still counts as success,
    // so the loop goes on.
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        for (SQLSMALLINT c = 0; c < columns; ++c) {
            const SQLLEN *indicator = indicators[size_t(c)].data();
            const SQLLEN room = widths[size_t(c)] - 1;
            for (SQLULEN r = 0; r < fetched; ++r) {
                // NULL and unknown lengths are negative and add nothing. A cut value adds its full
                // length, which is what the driver reports.
                if (indicator[r] > 0)
                    result.textBytes += indicator[r];
                // One byte is kept for the terminator: a width of 97 holds 96 bytes, and a length
                // of 97 counts as cut.
                if (indicator[r] == SQL_NO_TOTAL || indicator[r] > room)
                    ++cutShort;
            }
        }
        result.rows += long(fetched);
    }
    // The time includes describing the columns and allocating the buffers.
    result.seconds = clock.nsecsElapsed() / 1e9;
    // The buffers fit the values they are measured on; a value cut short
    // would make the yardstick too fast.
    if (cutShort)
        std::fprintf(stderr, "client loop: %ld values longer than their buffers\n", cutShort);
    return result;
}

LoopResult loopInOwnProcess(const QString &program, const QStringList &arguments, const QByteArray &input,
                            const char *what)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, arguments);
    child.write(input);
    // The child reads until end of file, so it would wait forever if this channel stayed open.
    child.closeWriteChannel();
    LoopResult result;
    // The limit is ten minutes. A program that could not be started also ends up here.
    if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "%s: its process failed\n", what);
        return result;
    }
    // simplified() drops the line end, so exactly three figures remain; any other count leaves the
    // result empty.
    const QList<QByteArray> figures = child.readAllStandardOutput().simplified().split(' ');
    if (figures.size() == 3) {
        result.rows = figures[0].toLong();
        result.textBytes = figures[1].toLongLong();
        result.seconds = figures[2].toDouble();
    }
    return result;
}

// Line ends separate the two inputs, so the statement must be a single line: the child ignores
// what follows the second.
LoopResult clientLoopInOwnProcess(const QString &odbcConnectionString, const QString &statement, LoopProcess process)
{
    // On standard input: the connection string may hold a password.
    return loopInOwnProcess(QCoreApplication::applicationFilePath(),
                            {QLatin1String(process == LoopProcess::ThreadFree ? kLoopArgument : kLoopWithAThreadArgument)},
                            (odbcConnectionString + QLatin1Char('\n') + statement + QLatin1Char('\n')).toUtf8(),
                            "client loop");
}

int serveClientLoopIfAsked(int argc, char *argv[])
{
    // Other argument counts belong to the benchmark itself. -1 tells main to carry on, since 0 and
    // 1 are exit codes of the loop.
    if (argc != 2)
        return -1;
    if (QLatin1String(argv[1]) == QLatin1String(kLoopArgument))
        return serveClientLoop(LoopProcess::ThreadFree);
    if (QLatin1String(argv[1]) == QLatin1String(kLoopWithAThreadArgument))
        return serveClientLoop(LoopProcess::WithAThread);
    return -1;
}

int serveClientLoop(LoopProcess process)
{
    QByteArray input;
    char chunk[4096];
    while (const size_t read = std::fread(chunk, 1, sizeof(chunk), stdin))
        input.append(chunk, qsizetype(read));
    const QList<QByteArray> lines = input.split('\n');
    if (lines.size() < 2)
        return 1;
    std::promise<void> stop;
    std::thread idle;
    // The thread only waits; its existence is what makes the process threaded while the loop runs.
    if (process == LoopProcess::WithAThread)
        idle = std::thread([done = stop.get_future()] { done.wait(); });
    const LoopResult result = clientLoop(QString::fromUtf8(lines[0]), QString::fromUtf8(lines[1]));
    if (idle.joinable()) {
        // Releases the waiting thread; join() would otherwise never return.
        stop.set_value();
        idle.join();
    }
    std::printf("%ld %lld %.6f\n", result.rows, result.textBytes, result.seconds);
    // Zero rows count as failure, so a statement with an empty result is reported as failed too.
    return result.rows > 0 ? 0 : 1;
}

double oneCallSeconds(const QString &odbcConnectionString, const QString &statement, long long valueBytes)
{
    Session session(odbcConnectionString);
    if (!session.open)
        return 0;
    std::vector<char> buffer(size_t(valueBytes) + 1);
    QElapsedTimer clock;
    clock.start();
    // No column is bound, so the value is left for SQLGetData to read. Executing and fetching are
    // inside the measured time; a failure gives 0.
    if (!session.execute(statement) || !SQL_SUCCEEDED(SQLFetch(session.stmt)))
        return 0;
    SQLLEN indicator = 0;
    SQLGetData(session.stmt, 1, SQL_C_CHAR, buffer.data(), SQLLEN(buffer.size()), &indicator);
    const double seconds = clock.nsecsElapsed() / 1e9;
    // A different length is only reported; the time is still returned.
    if (indicator != SQLLEN(valueBytes))
        std::fprintf(stderr, "one call: %lld bytes, expected %lld\n", (long long)indicator, valueBytes);
    return seconds;
}

} // namespace vantrel::bench
