// Reads the million-row table through DbRecordset and through the best plain
// client loop (bound columns, rowsets of 1000, UTF-8 text) in the same
// process, connection time left out on both sides, and prints the median
// rows per second of each and their ratio; on SQLite and MariaDB also the
// ratio to the engine's own client loop (a process of its own, NativeLoop.h),
// which tells how much of a run's gap to that loop lies below the window.

#include "BenchData.h"
#include "DbConnection.h"
#include "DbRecordset.h"
#include "ClientLoop.h"
#include "NativeLoop.h"
#include "WorkWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vantrel;
using namespace vantrel::bench;

namespace {

const QString kStatement = QStringLiteral("SELECT id, qty, amount, code, name, city, made, note FROM bench_rows");

// Read as the program's work reads: a coroutine that moves through the rows,
// waiting only where the next rows are not read yet.
Task<double> readAllRows(DbConnection &connection)
{
    QElapsedTimer clock;
    clock.start();
    auto rs = co_await connection.Execute(kStatement);
    long rows = 0;
    qsizetype characters = 0;
    const int fields_ = rs->fieldCount();
    for (; !rs->Eof(); co_await rs->MoveNext()) {
        for (int f = 0; f < fields_; ++f)
            characters += rs->text(f).size();
        ++rows;
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (rows != kRows)
        std::fprintf(stderr, "recordset read %ld rows (%lld characters)\n", rows, (long long)characters);
    co_return rows / seconds;
}

double recordsetRowsPerSecond(const ProfileFields &fields)
{
    DbConnection connection;
    ConfigureConnection(connection, fields, ConnectionPurpose::QueryRun);
    connection.CommandTimeout = 0;
    finish(connection.Open());
    return finish(readAllRows(connection));
}

double loopRowsPerSecond(const ProfileFields &fields)
{
    const LoopResult result = clientLoop(odbcStringFor(fields), kStatement);
    return result.seconds > 0 ? result.rows / result.seconds : 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void measure(const char *name, const ProfileFields &fields)
{
    // The two readers alternate, so neither pays alone for a cold cache.
    std::vector<double> recordset, loop, native;
    const bool hasNative = hasNativeLoop(fields);
    for (int round = 0; round < 3; ++round) {
        loop.push_back(loopRowsPerSecond(fields));
        if (hasNative) {
            const LoopResult own = nativeLoopInOwnProcess(fields, kStatement);
            native.push_back(own.seconds > 0 ? own.rows / own.seconds : 0);
        }
        recordset.push_back(recordsetRowsPerSecond(fields));
    }
    std::printf("recordset.%s.rows_per_second: %.0f\n", name, median(recordset));
    std::printf("client_loop.%s.rows_per_second: %.0f\n", name, median(loop));
    std::printf("recordset.%s.ratio: %.2f\n", name, median(recordset) / median(loop));
    if (hasNative) {
        std::printf("native_loop.%s.rows_per_second: %.0f\n", name, median(native));
        std::printf("recordset.%s.native_ratio: %.2f\n", name, median(recordset) / median(native));
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString folder = qEnvironmentVariable("VANTREL_BENCH_DIR", QDir::tempPath());
    try {
        measure("sqlite", sqliteTable(folder));
        if (auto mariadb = mariaDbTable())
            measure("mariadb", *mariadb);
        else
            std::fprintf(stderr, "no MariaDB server: scripts/bench starts one\n");
    } catch (const DbError &error) {
        std::fprintf(stderr, "benchmark failed: %ld %s\n", error.number(), qPrintable(error.description()));
        return 1;
    }
    return 0;
}
