// Times a query run's three fetches over the million-row table (into the
// result grid shown by a table view, into plain text, and appended to an
// output file) against the plain ODBC loop in the same process. Prints the
// rows-per-second ratio of each (1 = as fast as the plain loop), the longest
// time the event loop waited for its next pass during each run, the grid's
// cell storage over the raw text size, and the peak resident memory.

#include "BenchData.h"
#include "DbConnection.h"
#include "DbExecutor.h"
#include "DbRecordset.h"
#include "DbRelease.h"
#include "PlainOdbcLoop.h"
#include "ResultFetch.h"
#include "ResultGrid.h"
#include "ResultGridModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using namespace vantrel;
using namespace vantrel::bench;

namespace {

const QString kStatement = QStringLiteral("SELECT id, qty, amount, code, name, city, made, note FROM bench_rows");

// The window's yield inside per-cell loops: an event-loop pass when about
// 10 ms have gone by since the last one.
void slicedYield()
{
    static QElapsedTimer sinceLast;
    if (sinceLast.isValid() && sinceLast.elapsed() < 10)
        return;
    QCoreApplication::processEvents();
    sinceLast.start();
}

// The longest wait between two passes of the event loop while it runs.
class GapMeter {
public:
    GapMeter()
    {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] { mark(); });
    }
    void start()
    {
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    void stop()
    {
        mark();
        timer_.stop();
    }
    double maxGapMs() const { return maxGap_ / 1e6; }

private:
    void mark()
    {
        const qint64 now = clock_.nsecsElapsed();
        maxGap_ = std::max(maxGap_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 maxGap_ = 0;
};

enum class Path { Grid, PlainText, File };

struct Figures {
    double bestSeconds = 1e300;
    double bestPlainSeconds = 1e300;
    long long textBytes = 0;
    std::size_t gridBytes = 0;
    GapMeter gaps;
};

struct Target {
    ResultGrid grid;
    ResultGridModel model{grid};
    QTableView view;
    QString outputFile;
    Target()
    {
        view.setModel(&model);
        view.resize(1000, 700);
        view.show();
        QObject::connect(&model, &ResultGridModel::columnWidthChanged, &view,
                         [this](int column, int twips) { view.setColumnWidth(column, twips / 15); });
    }
};

double runPath(Path path, const ProfileFields &fields, Target &target, Figures &figures)
{
    DbConnection connection;
    ConfigureConnection(connection, fields, ConnectionPurpose::QueryRun);
    connection.CommandTimeout = 0;
    connection.Open();
    const bool cancelEnabled = true;
    const FetchControl control{[&] { return cancelEnabled; }, slicedYield};

    target.grid.clear();
    QFile::remove(target.outputFile);
    QCoreApplication::processEvents();
    figures.gaps.start();
    QElapsedTimer clock;
    clock.start();
    auto rows = connection.Execute(kStatement);
    long taken = 0;
    switch (path) {
    case Path::Grid:
        taken = fetchIntoGrid(*rows, target.grid, target.model, false, control);
        break;
    case Path::PlainText: {
        QString text;
        taken = fetchPlainText(*rows, text, control);
        break;
    }
    case Path::File:
        taken = fetchToFile(*rows, target.outputFile, QStringLiteral(","), control);
        break;
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    QCoreApplication::processEvents(); // the last batch reaches the view
    figures.gaps.stop();
    if (taken != kRows)
        std::fprintf(stderr, "a fetch took %ld rows\n", taken);
    if (path == Path::Grid)
        figures.gridBytes = target.grid.storageBytes();
    return seconds;
}

// The time from a Cancel click, 300 ms into a fetch, to the end of the fetch.
double cancelMs(Path path, const ProfileFields &fields, Target &target)
{
    auto connection = std::make_unique<DbConnection>();
    ConfigureConnection(*connection, fields, ConnectionPurpose::QueryRun);
    connection->CommandTimeout = 0;
    connection->Open();
    bool cancelEnabled = true;
    QElapsedTimer sinceClick;
    QTimer::singleShot(300, [&] {
        cancelEnabled = false;
        sinceClick.start();
    });
    const FetchControl control{[&] { return cancelEnabled; }, slicedYield};
    // As in the window: a click while the server still works cancels there.
    connection->setWaitHook([&] {
        slicedYield();
        return !cancelEnabled;
    });
    target.grid.clear();
    QFile::remove(target.outputFile);
    std::unique_ptr<DbRecordset> rows;
    try {
        rows = connection->Execute(kStatement);
    } catch (const DbError &error) {
        if (!error.cancelled())
            throw;
        rows = std::make_unique<DbRecordset>(); // closed: nothing to fetch
    }
    QString text;
    switch (path) {
    case Path::Grid:
        fetchIntoGrid(*rows, target.grid, target.model, false, control);
        break;
    case Path::PlainText:
        fetchPlainText(*rows, text, control);
        break;
    case Path::File:
        fetchToFile(*rows, target.outputFile, QStringLiteral(","), control);
        break;
    }
    // The run hands the row set and the connection over to be closed, as here.
    releaseInBackground(std::move(rows), std::move(connection));
    const double ms = sinceClick.isValid() ? sinceClick.nsecsElapsed() / 1e6 : 0.0;
    waitForReleases();
    return ms;
}

void measure(const char *name, const ProfileFields &fields, Target &target)
{
    static const char *pathNames[] = {"grid", "plain_text", "file"};
    Figures figures[3];
    for (int round = 0; round < 3; ++round) {
        for (int p = 0; p < 3; ++p) {
            QElapsedTimer clock;
            clock.start();
            const LoopResult plain = plainOdbcLoop(odbcStringFor(fields), kStatement);
            figures[p].bestPlainSeconds = std::min(figures[p].bestPlainSeconds, clock.nsecsElapsed() / 1e9);
            figures[p].textBytes = plain.textBytes;
            figures[p].bestSeconds = std::min(figures[p].bestSeconds, runPath(Path(p), fields, target, figures[p]));
        }
    }
    for (int p = 0; p < 3; ++p) {
        const Figures &f = figures[p];
        std::printf("run.%s.%s.seconds: %.2f\n", pathNames[p], name, f.bestSeconds);
        std::printf("run.%s.%s.plain_loop_seconds: %.2f\n", pathNames[p], name, f.bestPlainSeconds);
        std::printf("run.%s.%s.ratio: %.2f\n", pathNames[p], name, f.bestPlainSeconds / f.bestSeconds);
        std::printf("run.%s.%s.max_event_gap_ms: %.1f\n", pathNames[p], name, f.gaps.maxGapMs());
        std::printf("run.%s.%s.cancel_ms: %.1f\n", pathNames[p], name, cancelMs(Path(p), fields, target));
    }
    std::printf("run.grid.%s.memory_ratio: %.2f\n", name, double(figures[0].gridBytes) / double(figures[0].textBytes));
    std::fflush(stdout);
}

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Waiting on the database keeps the event loop running, as the window does.
    setDefaultWaitHook([] {
        slicedYield();
        return false;
    });
    const QString folder = qEnvironmentVariable("VANTREL_BENCH_DIR", QDir::tempPath());
    Target target;
    target.outputFile = QDir(folder).filePath(QStringLiteral("run_bench_output.txt"));
    try {
        measure("sqlite", sqliteTable(folder), target);
        if (auto mariadb = mariaDbTable())
            measure("mariadb", *mariadb, target);
        else
            std::fprintf(stderr, "no MariaDB server: scripts/bench starts one\n");
    } catch (const DbError &error) {
        std::fprintf(stderr, "%ld %s\n", error.number(), qPrintable(error.description()));
        return 1;
    }
    QFile::remove(target.outputFile);
    std::printf("run.peak_rss_mb: %.0f\n", peakRssMb());
    return 0;
}
