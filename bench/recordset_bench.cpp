// Reads the million-row table through DbRecordset and through the plain ODBC
// loop in the same process, and prints rows per second and their ratio.

#include "BenchData.h"
#include "DbConnection.h"
#include "DbRecordset.h"
#include "PlainOdbcLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace vantrel;
using namespace vantrel::bench;

namespace {

const QString kStatement = QStringLiteral("SELECT id, qty, amount, code, name, city, made, note FROM bench_rows");

double recordsetRowsPerSecond(const ProfileFields &fields)
{
    DbConnection connection;
    ConfigureConnection(connection, fields, ConnectionPurpose::QueryRun);
    connection.CommandTimeout = 0;
    connection.Open();
    QElapsedTimer clock;
    clock.start();
    auto rs = connection.Execute(kStatement);
    long rows = 0;
    qsizetype characters = 0;
    const int fields_ = rs->fieldCount();
    for (; !rs->Eof(); rs->MoveNext()) {
        for (int f = 0; f < fields_; ++f)
            characters += rs->text(f).size();
        ++rows;
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (rows != kRows)
        std::fprintf(stderr, "recordset read %ld rows (%lld characters)\n", rows, (long long)characters);
    return rows / seconds;
}

double plainRowsPerSecond(const ProfileFields &fields)
{
    QElapsedTimer clock;
    clock.start();
    LoopResult result = plainOdbcLoop(odbcStringFor(fields), kStatement);
    return result.rows / (clock.nsecsElapsed() / 1e9);
}

void measure(const char *name, const ProfileFields &fields)
{
    // Alternate the two readers and keep the best of three each, so neither
    // pays alone for a cold cache.
    double best = 0, bestPlain = 0;
    for (int round = 0; round < 3; ++round) {
        bestPlain = std::max(bestPlain, plainRowsPerSecond(fields));
        best = std::max(best, recordsetRowsPerSecond(fields));
    }
    std::printf("recordset.%s.rows_per_second: %.0f\n", name, best);
    std::printf("plain_loop.%s.rows_per_second: %.0f\n", name, bestPlain);
    std::printf("recordset.%s.ratio: %.2f\n", name, best / bestPlain);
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
