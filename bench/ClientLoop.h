#pragma once

// The yardstick of the benchmarks: the best plain ODBC client loop the
// drivers allow. Columns are bound to buffers just large enough for their
// described size, rows come in rowsets of 1000, text as UTF-8 (SQL_C_CHAR);
// per row it only adds up the values' lengths. The connection is
// opened before the clock starts; the time runs from executing the
// statement to the last row.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vantrel::bench {

struct LoopResult {
    long rows = 0;
    long long textBytes = 0; // UTF-8 bytes of all values
    double seconds = 0;
};

LoopResult clientLoop(const QString &odbcConnectionString, const QString &statement);

// The same loop in a process of its own that starts no thread, as a plain C
// program does: in a process with threads, every allocation the driver
// makes for a value takes a lock (the SQLite driver makes several a value).
// The process is this program started with kLoopArgument; its main hands
// over to serveClientLoop.
//
// WithAThread runs it beside one idle thread, as any program with a window
// and a reader thread must: the difference is what being threaded costs
// the driver, which no threaded program can win back.
enum class LoopProcess { ThreadFree, WithAThread };
LoopResult clientLoopInOwnProcess(const QString &odbcConnectionString, const QString &statement,
                                  LoopProcess process = LoopProcess::ThreadFree);
inline constexpr char kLoopArgument[] = "--client-loop";
inline constexpr char kLoopWithAThreadArgument[] = "--client-loop-with-a-thread";
// Reads the connection string and the statement from standard input (a line
// each), runs the loop and prints its result for clientLoopInOwnProcess.
int serveClientLoop(LoopProcess process);
// main's hand-over: the loop's process when argv asks for one, else -1.
int serveClientLoopIfAsked(int argc, char *argv[]);

// Runs a loop's program with arguments, hands it input on standard input
// (a password must never be in its arguments) and reads back the result it
// prints ("rows bytes seconds"); an empty result, told on standard error as
// what failed, when it fails.
LoopResult loopInOwnProcess(const QString &program, const QStringList &arguments, const QByteArray &input,
                            const char *what);

// Seconds to execute statement, fetch its one row and read its first value
// with one SQLGetData call into a buffer of valueBytes + 1 (made before the
// clock starts): how fast the driver hands over one large value.
double oneCallSeconds(const QString &odbcConnectionString, const QString &statement, long long valueBytes);

} // namespace vantrel::bench
