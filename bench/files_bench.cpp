// Times the File menu's long work as the user waits for it:
// - Import File of a generated file of 100,000 lines of eight fields (both
//   passes, driven as the window drives it) against one autocommitted
//   INSERT per line over the same connection kind, on SQLite and MariaDB;
// - Export Data to File of a million-row grid against a plain write of the
//   same bytes to the same disk, with the longest event-loop gap.
//   Then the grid's two deletes on that grid (a column of every row, a
//   hundred thousand rows).
// Prints one "name: value" line per figure.

#include "BenchData.h"
#include "DbConnection.h"
#include "DbExecutor.h"
#include "DbRecordset.h"
#include "EventLoop.h"
#include "GapMeter.h"
#include "WorkWait.h"
#include "GridText.h"
#include "ImportJob.h"
#include "ImportTexts.h"
#include "ResultGrid.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

using namespace vantrel;
using namespace vantrel::bench;

namespace {

constexpr int kImportLines = 100000;
constexpr double kBaselineSeconds = 4.0;

void syncToDisk(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QString importFile(const QString &folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("import_100k.txt"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QByteArray bytes;
        for (int i = 1; i <= kImportLines; ++i) {
            bytes += QByteArray::number(i) + '|' + QByteArray::number(i % 97) + '|' +
                     QByteArray::number(i * 7 % 100000) + "|C" + QByteArray::number(i % 50000) +
                     "|customer number " + QByteArray::number(i % 9973) + "|city " + QByteArray::number(i % 311) +
                     "|2020-01-01|note " + QByteArray::number(i) + "\r\n";
        }
        file.write(bytes);
    }
    return path;
}

std::unique_ptr<DbConnection> openImportConnection(const ProfileFields &fields)
{
    auto connection = std::make_unique<DbConnection>();
    ConfigureConnection(*connection, fields, ConnectionPurpose::Import);
    connection->CommandTimeout = 0;
    finish(connection->Open());
    return connection;
}

void freshTable(DbConnection &connection, const QString &name)
{
    try {
        finish(connection.Execute(QStringLiteral("DROP TABLE ") + name));
    } catch (const DbError &) {
    }
    QString columns;
    for (int i = 1; i <= 8; ++i)
        columns += QStringLiteral("%1f%2 varchar(500)").arg(i > 1 ? ", " : "").arg(i);
    finish(connection.Execute(QStringLiteral("CREATE TABLE %1 (%2)").arg(name, columns)));
}

// Rows per second of one autocommitted INSERT per line, the statements as
// the import writes them, for a few seconds.
double baselineRowsPerSecond(const ProfileFields &fields, const QString &path)
{
    auto connection = openImportConnection(fields);
    freshTable(*connection, QStringLiteral("import_base"));
    DelimitedLineReader reader(path);
    QElapsedTimer clock;
    clock.start();
    long rows = 0;
    // One piece of work for all the statements, as a plain client runs them.
    bench::runAsJob([&]() -> Task<> {
        while (!reader.atEnd() && clock.nsecsElapsed() < qint64(kBaselineSeconds * 1e9)) {
            const QString line = QString::fromUtf8(reader.readLine());
            const QString statement = insertStatement(QStringLiteral("import_base"), QString(),
                                                      literalValues(line, QStringLiteral("|"), fields.typeText));
            co_await connection->Execute(statement);
            ++rows;
        }
    });
    return rows / (clock.nsecsElapsed() / 1e9);
}

// Rows per second of the program's import, both passes, driven as the
// window drives it.
double importRowsPerSecond(const ProfileFields &fields, const QString &path, GapMeter &gaps)
{
    auto connection = openImportConnection(fields);
    freshTable(*connection, QStringLiteral("import_job"));
    ImportOptions options;
    options.delimiter = QStringLiteral("|");
    options.typeText = fields.typeText;
    options.tableName = [] { return QStringLiteral("import_job"); };
    options.firstRowHeaders = [] { return false; };
    QElapsedTimer clock;
    gaps.start();
    clock.start();
    bench::runAsJob([&]() -> Task<> {
        ImportJob job(*connection, path, options);
        while (job.firstPassStep())
            co_await yieldSliced();
        for (;;) {
            const bool more = co_await job.secondPassStep();
            if (!more)
                break;
            co_await yieldSliced();
        }
    });
    const double seconds = clock.nsecsElapsed() / 1e9;
    gaps.stop();
    auto count = finish(connection->Execute(QStringLiteral("SELECT count(*) FROM import_job")));
    if (count->text(0) != QString::number(kImportLines))
        std::fprintf(stderr, "the import stored %s rows\n", qPrintable(count->text(0)));
    return kImportLines / seconds;
}

void measureImport(const char *name, const ProfileFields &fields, const QString &path)
{
    GapMeter gaps;
    const double baseline = baselineRowsPerSecond(fields, path);
    double best = 0;
    double gapMs = 0;
    for (int round = 0; round < 2; ++round) {
        best = std::max(best, importRowsPerSecond(fields, path, gaps));
        gapMs = std::max(gapMs, gaps.maxGapMs());
    }
    std::printf("import.%s.autocommit_rows_per_s: %.0f\n", name, baseline);
    std::printf("import.%s.rows_per_s: %.0f\n", name, best);
    std::printf("import.%s.speedup: %.1f\n", name, best / baseline);
    std::printf("import.%s.max_event_gap_ms: %.1f\n", name, gapMs);
    std::fflush(stdout);
}

void measureExport(const QString &folder)
{
    ResultGrid grid;
    grid.setCols(10);
    grid.setRows(kRows + 1);
    const QStringList names = {"id", "qty", "amount", "code", "name", "city", "made", "note"};
    for (int k = 0; k < 8; ++k)
        grid.setText(0, k + 2, names[k]);
    for (int r = 1; r <= kRows; ++r) {
        grid.setText(r, 2, QString::number(r));
        grid.setText(r, 3, QString::number(r % 97));
        grid.setText(r, 4, QString::number(r * 7 % 100000));
        grid.setText(r, 5, QStringLiteral("C%1").arg(r % 50000, 5, 10, QLatin1Char('0')));
        grid.setText(r, 6, QStringLiteral("customer number %1").arg(r % 9973));
        grid.setText(r, 7, QStringLiteral("city %1").arg(r % 311));
        grid.setText(r, 8, QStringLiteral("2020-01-01"));
        grid.setText(r, 9, r % 3 == 0 ? QString() : QStringLiteral("note %1").arg(r));
    }
    const QString exported = QDir(folder).filePath(QStringLiteral("export_bench.txt"));
    const QString plain = QDir(folder).filePath(QStringLiteral("export_plain.txt"));
    GapMeter gaps;
    double bestExport = 1e300, bestPlain = 1e300, gapMs = 0;
    double bestExportSynced = 1e300, bestPlainSynced = 1e300;
    qint64 bytes = 0;
    // Both writes take some tens of milliseconds, short enough for a busy
    // neighbour to double one: each figure is the best of several rounds,
    // the same number for both.
    const int rounds = qEnvironmentVariableIntValue("VANTREL_BENCH_EXPORT_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("VANTREL_BENCH_EXPORT_ROUNDS")
                           : 10;
    for (int round = 0; round < rounds; ++round) {
        QFile::remove(exported);
        QCoreApplication::processEvents();
        gaps.start();
        QElapsedTimer clock;
        clock.start();
        bench::runAsJob([&]() -> Task<> { co_await writeExportFile(grid, QStringLiteral("|"), exported); });
        bestExport = std::min(bestExport, clock.nsecsElapsed() / 1e9);
        gaps.stop();
        gapMs = std::max(gapMs, gaps.maxGapMs());
        syncToDisk(exported);
        bestExportSynced = std::min(bestExportSynced, clock.nsecsElapsed() / 1e9);

        QFile in(exported);
        in.open(QIODevice::ReadOnly);
        const QByteArray content = in.readAll();
        bytes = content.size();
        QFile::remove(plain);
        clock.start();
        QFile out(plain);
        out.open(QIODevice::WriteOnly);
        out.write(content);
        out.close();
        bestPlain = std::min(bestPlain, clock.nsecsElapsed() / 1e9);
        syncToDisk(plain);
        bestPlainSynced = std::min(bestPlainSynced, clock.nsecsElapsed() / 1e9);
    }
    QFile::remove(exported);
    QFile::remove(plain);
    std::printf("export.file.bytes: %lld\n", static_cast<long long>(bytes));
    std::printf("export.file.seconds: %.3f\n", bestExport);
    std::printf("export.file.plain_write_seconds: %.3f\n", bestPlain);
    std::printf("export.file.ratio: %.2f\n", bestPlain / bestExport);
    std::printf("export.file.max_event_gap_ms: %.1f\n", gapMs);
    // The same two writes timed until their bytes are on the disk.
    std::printf("export.file.synced_ratio: %.2f\n", bestPlainSynced / bestExportSynced);
    std::fflush(stdout);

    // The context menu's deletes on the same grid: a column of every row,
    // then a hundred thousand rows from the middle.
    QElapsedTimer clock;
    grid.setCurrentCell(1, 6);
    grid.setSelectionEnd(grid.rows() - 1, 6);
    clock.start();
    finish(deleteSelectedColumns(grid));
    std::printf("grid.delete_column.seconds: %.3f\n", clock.nsecsElapsed() / 1e9);
    grid.setCurrentCell(400000, 0);
    grid.setSelectionEnd(499999, grid.cols() - 1);
    clock.start();
    finish(deleteSelectedRows(grid));
    std::printf("grid.delete_rows.seconds: %.3f\n", clock.nsecsElapsed() / 1e9);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = qEnvironmentVariable("VANTREL_BENCH_DIR", QDir::tempPath());
    // VANTREL_BENCH_ONLY=import or export runs one part.
    const QString only = qEnvironmentVariable("VANTREL_BENCH_ONLY");
    try {
        if (only == QLatin1String("export")) {
            measureExport(folder);
            return 0;
        }
        const QString path = importFile(folder);
        ProfileFields sqlite;
        sqlite.typeText = QStringLiteral("SQLite");
        sqlite.location = QDir(folder).filePath(QStringLiteral("import_bench.db"));
        QFile::remove(sqlite.location);
        QFile(sqlite.location).open(QIODevice::WriteOnly); // an empty file is an empty database
        measureImport("sqlite", sqlite, path);
        if (auto mariadb = mariaDbTable())
            measureImport("mariadb", *mariadb, path);
        else
            std::fprintf(stderr, "no MariaDB server: scripts/bench starts one\n");
        QFile::remove(path);
        if (only != QLatin1String("import"))
            measureExport(folder);
    } catch (const AppError &error) {
        std::fprintf(stderr, "%ld %s\n", error.number(), qPrintable(error.description()));
        return 1;
    }
    return 0;
}
