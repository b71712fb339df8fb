// Times a query run the way the user sees it, through the main window: from
// the Run click to the last row in the grid, to the whole text shown in the
// plain-text box, and to "Export Complete" for the output file, over the
// million-row table on SQLite, MariaDB and PostgreSQL. The yardstick is the best plain
// client loop the drivers allow (bound columns, rowsets of 1000, UTF-8 text),
// run in a process of its own without threads as a plain C program would be;
// both sides leave out opening the connection, and each figure is the median
// of several runs of each side, alternated in the same process. SQLite and
// MariaDB have a second yardstick, the engine's own client loop (see
// NativeLoop.h), run in the same turns; for the output file it writes the
// file too.
//
// Per path and database it prints the ratio (yardstick seconds over path
// seconds; native_ratio for the engine's own loop), the time to the first rows, the longest wait of the event loop,
// the time from a Cancel click while rows arrive to the end of the run, and
// the peak memory of the path alone (in a process of its own). It also prints
// how one 8 MB text value read through the program compares with one
// SQLGetData call of it.

#include "BenchHome.h"
#include "BenchData.h"
#include "ClientLoop.h"
#include "NativeLoop.h"
#include "DbConnection.h"
#include "DbExecutor.h"
#include "DbRecordset.h"
#include "DbRelease.h"
#include "Dialogs.h"
#include "Form1.h"
#include "FormFile.h"
#include "ResultGrid.h"
#include "WindowBench.h"
#include "WorkWait.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace vantrel;
using namespace vantrel::bench;

namespace {

const QString kStatement = QStringLiteral("SELECT id, qty, amount, code, name, city, made, note FROM bench_rows");
const char *kPathNames[] = {"grid", "plain_text", "file"};
enum class Path { Grid, PlainText, File };

int runsPerFigure() { return std::max(1, qEnvironmentVariableIntValue("VANTREL_BENCH_RUNS") ?: 3); }

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Window {
    Form1 w;
    QString outputFile;

    Window(const ProfileFields &f, const QString &folder)
    {
        w.resize(1000, 700);
        w.show();
        w.Combo1->setEditText(f.typeText);
        w.Text4->setText(f.userName);
        w.Text5->setText(f.password);
        w.Text8->setText(f.location);
        w.Text9->setText(f.databaseName);
        w.Check1->setChecked(false);
        w.Check4->setChecked(false);
        w.Text1->setPlainText(kStatement);
        outputFile = QDir(folder).filePath(QStringLiteral("run_bench_output.txt"));
        QCoreApplication::processEvents();
    }

    void choose(Path path)
    {
        if (path == Path::PlainText)
            w.Option1->click();
        else
            w.Option2->click();
        w.DataOutputtoFile->setChecked(path == Path::File);
        w.fileChooser().setPath(FileChooserTarget::ExportFile, outputFile);
        QFile::remove(outputFile);
        // The run empties them too, but only after its first pass of the
        // event loop, where the last run's rows would count as shown.
        w.grid().clear();
        w.Text2->clear();
    }

    bool rowsShown(Path path) const
    {
        switch (path) {
        case Path::Grid: {
            // Clearing keeps the grid's counts: rows show when a value does.
            const QAbstractItemModel *model = w.MSFlexGrid1->model();
            return model->rowCount() > 0 && !model->data(model->index(0, 2)).toString().isEmpty();
        }
        case Path::PlainText:
            return w.Text2->lineCount() > 1;
        case Path::File:
            return QFileInfo(outputFile).size() > 0;
        }
        return false;
    }
};

struct RunFigures {
    double seconds = 0;     // Run click to the last row shown
    double firstRowsMs = 0; // Run click to the first rows shown
    double maxGapMs = 0;
    double cancelMs = 0;    // Cancel click to the end of the run
    QString status;
};

// One Run click, and a Cancel click cancelAfterMs after the first rows when
// that is given.
RunFigures runOnce(Window &window, Path path, double cancelAfterMs = -1)
{
    window.choose(path);
    Form1 &w = window.w;
    QCoreApplication::processEvents();
    RunFigures figures;
    QElapsedTimer clock;
    double cancelAt = -1;
    benchDialogs().clock = &clock;
    benchDialogs().messages.clear();
    bool seen = false;
    PassWatch watch([&] {
        if (!clock.isValid())
            return;
        const double ms = clock.nsecsElapsed() / 1e6;
        if (!seen && window.rowsShown(path)) {
            seen = true;
            figures.firstRowsMs = ms;
        }
        if (seen && cancelAfterMs >= 0 && cancelAt < 0 && ms - figures.firstRowsMs >= cancelAfterMs &&
            w.Command9->isEnabled()) {
            cancelAt = ms;
            w.Command9->click();
        }
    });
    clock.start();
    w.Command1->click(); // the run goes on as a job
    bench::waitUntilIdle();
    double end = clock.nsecsElapsed() / 1e9;
    if (path == Path::File && benchDialogs().messages.contains(QStringLiteral("Export Complete")))
        end = benchDialogs().lastMessageSeconds;
    QCoreApplication::processEvents(); // what is shown last is painted
    if (path != Path::File)
        end = clock.nsecsElapsed() / 1e9;
    figures.seconds = end;
    figures.maxGapMs = watch.maxGapMs();
    if (qEnvironmentVariableIsSet("VANTREL_BENCH_VERBOSE"))
        std::fprintf(stderr, "%s run: %.2f s, longest wait %.1f ms ending at %.0f ms\n", kPathNames[int(path)],
                     end, figures.maxGapMs, watch.maxGapEnd_ / 1e6);
    figures.cancelMs = cancelAt < 0 ? -1 : end * 1000 - cancelAt;
    figures.status = w.StatusPanel1->text();
    benchDialogs().clock = nullptr;
    if (!benchDialogs().messages.isEmpty() && benchDialogs().messages != QStringList{QStringLiteral("Export Complete")})
        std::fprintf(stderr, "message: %s\n", qPrintable(benchDialogs().messages.join(QLatin1String(" | "))));
    return figures;
}

double connectSeconds(const ProfileFields &fields)
{
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) {
        DbConnection connection;
        ConfigureConnection(connection, fields, ConnectionPurpose::QueryRun);
        QElapsedTimer clock;
        clock.start();
        finish(connection.Open());
        times.push_back(clock.nsecsElapsed() / 1e9);
    }
    return median(times);
}

// The rise of the resident set over one run in this process, in MB.
double peakOfOneRun(const char *db, Path path, const QString &folder)
{
    const ProfileFields fields = QLatin1String(db) == QLatin1String("sqlite")       ? sqliteTable(folder)
                                 : QLatin1String(db) == QLatin1String("postgresql") ? *postgresTable()
                                                                                    : *mariaDbTable();
    Window window(fields, folder);
    window.choose(path);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        std::fprintf(stderr, "peak: cannot reset the high-water mark\n");
    clear.close();
    const double before = processStatusMb("VmRSS:");
    runOnce(window, path);
    return processStatusMb("VmHWM:") - before;
}

double peakInOwnProcess(const char *db, Path path)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--peak"), QLatin1String(db), QString::number(int(path))});
    child.waitForFinished(600000);
    return child.readAllStandardOutput().trimmed().toDouble();
}

void measure(const char *db, const ProfileFields &fields, const QString &folder)
{
    const QString odbc = odbcStringFor(fields);
    const double connect = connectSeconds(fields);
    Window window(fields, folder);
    const int runs = runsPerFigure();
    long long textBytes = 0;
    const QString onlyPath = qEnvironmentVariable("VANTREL_BENCH_PATH"); // grid, plain_text or file
    const bool native = hasNativeLoop(fields);
    const QString nativeOutput = QDir(folder).filePath(QStringLiteral("run_bench_native_output.txt"));
    for (int p = 0; p < 3; ++p) {
        if (!onlyPath.isEmpty() && onlyPath != QLatin1String(kPathNames[p]))
            continue;
        const Path path = Path(p);
        std::vector<double> yardstick, threadedYardstick, nativeYardstick, seconds, firstRows, cancels;
        double maxGap = 0;
        for (int run = 0; run < runs; ++run) {
            // The last run's row set and connection close on a thread of
            // their own; the yardstick does not share the machine with them.
            waitForReleases();
            const LoopResult loop = clientLoopInOwnProcess(odbc, kStatement);
            yardstick.push_back(loop.seconds);
            textBytes = loop.textBytes;
            threadedYardstick.push_back(clientLoopInOwnProcess(odbc, kStatement, LoopProcess::WithAThread).seconds);
            if (native) {
                const LoopResult own =
                    nativeLoopInOwnProcess(fields, kStatement, path == Path::File ? nativeOutput : QString());
                QFile::remove(nativeOutput);
                nativeYardstick.push_back(own.seconds);
                if (own.rows != loop.rows || own.textBytes != loop.textBytes)
                    std::fprintf(stderr, "%s %s: the native loop read %ld rows and %lld bytes, the ODBC one %ld and %lld\n",
                                 kPathNames[p], db, own.rows, own.textBytes, loop.rows, loop.textBytes);
            }
            const RunFigures figures = runOnce(window, path);
            if (figures.status != QStringLiteral("Rows: %1").arg(kRows))
                std::fprintf(stderr, "%s %s: %s\n", kPathNames[p], db, qPrintable(figures.status));
            seconds.push_back(figures.seconds - connect);
            firstRows.push_back(figures.firstRowsMs - connect * 1000);
            maxGap = std::max(maxGap, figures.maxGapMs);
        }
        for (int run = 0; run < std::min(runs, 3); ++run) {
            const RunFigures figures = runOnce(window, path, 200);
            cancels.push_back(figures.cancelMs);
            maxGap = std::max(maxGap, figures.maxGapMs);
        }
        const double pathSeconds = median(seconds), loopSeconds = median(yardstick);
        std::printf("run.%s.%s.seconds: %.2f\n", kPathNames[p], db, pathSeconds);
        std::printf("run.%s.%s.yardstick_seconds: %.2f\n", kPathNames[p], db, loopSeconds);
        std::printf("run.%s.%s.ratio: %.2f\n", kPathNames[p], db, loopSeconds / pathSeconds);
        // The same loop beside one idle thread: the part of the gap that any
        // threaded program pays.
        std::printf("run.%s.%s.yardstick_with_a_thread_seconds: %.2f\n", kPathNames[p], db,
                    median(threadedYardstick));
        std::printf("run.%s.%s.ratio_with_a_thread: %.2f\n", kPathNames[p], db,
                    median(threadedYardstick) / pathSeconds);
        if (native) {
            std::printf("run.%s.%s.native_yardstick_seconds: %.2f\n", kPathNames[p], db, median(nativeYardstick));
            std::printf("run.%s.%s.native_ratio: %.2f\n", kPathNames[p], db, median(nativeYardstick) / pathSeconds);
        }
        std::printf("run.%s.%s.first_rows_ms: %.0f\n", kPathNames[p], db, median(firstRows));
        std::printf("run.%s.%s.max_event_gap_ms: %.1f\n", kPathNames[p], db, maxGap);
        std::printf("run.%s.%s.cancel_ms: %.1f\n", kPathNames[p], db, median(cancels));
        const double peak = peakInOwnProcess(db, path);
        std::printf("run.%s.%s.peak_mb: %.0f\n", kPathNames[p], db, peak);
        std::printf("run.%s.%s.peak_over_text: %.2f\n", kPathNames[p], db, peak / (textBytes / 1048576.0));
        std::fflush(stdout);
    }
    std::printf("run.%s.connect_ms: %.0f\n", db, connect * 1000);
    std::printf("run.%s.text_mb: %.1f\n", db, textBytes / 1048576.0);
    QFile::remove(window.outputFile);
}

// One 8 MB text value through the program against one SQLGetData call.
void measureLargeValue(const QString &folder)
{
    const ProfileFields fields = sqliteTable(folder);
    const QString statement = QStringLiteral("select hex(zeroblob(4194304))");
    const QString odbc = odbcStringFor(fields);
    std::vector<double> program, oneCall;
    for (int run = 0; run < std::max(3, runsPerFigure()); ++run) {
        oneCall.push_back(oneCallSeconds(odbc, statement, 8388608));
        DbConnection connection;
        ConfigureConnection(connection, fields, ConnectionPurpose::QueryRun);
        connection.CommandTimeout = 0;
        finish(connection.Open());
        QElapsedTimer clock;
        clock.start();
        auto rows = finish(connection.Execute(statement));
        const qsizetype length = rows->utf8(0).size(); // hex digits: a byte each, as the grid keeps them
        program.push_back(clock.nsecsElapsed() / 1e9);
        if (length != 8388608)
            std::fprintf(stderr, "large value: %lld characters\n", (long long)length);
    }
    std::printf("value.sqlite.large_seconds: %.3f\n", median(program));
    std::printf("value.sqlite.one_call_seconds: %.3f\n", median(oneCall));
    std::printf("value.sqlite.large_ratio: %.2f\n", median(oneCall) / median(program));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    // The yardstick runs before anything starts a thread.
    if (const int loopStatus = serveClientLoopIfAsked(argc, argv); loopStatus >= 0)
        return loopStatus;
    const QString folder = vantrel::bench::prepareBenchHome();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    setDialogs(&benchDialogs());
    int status = 0;
    try {
        if (argc == 4 && QLatin1String(argv[1]) == QLatin1String("--peak")) {
            std::printf("%.1f\n", peakOfOneRun(argv[2], Path(QByteArray(argv[3]).toInt()), folder));
        } else {
            // VANTREL_BENCH_ONLY=value, sqlite, mariadb or postgresql runs one part.
            const QString only = qEnvironmentVariable("VANTREL_BENCH_ONLY");
            auto runs = [&](const char *part) { return only.isEmpty() || only == QLatin1String(part); };
            if (runs("value"))
                measureLargeValue(folder);
            if (runs("sqlite"))
                measure("sqlite", sqliteTable(folder), folder);
            if (runs("mariadb")) {
                if (auto mariadb = mariaDbTable())
                    measure("mariadb", *mariadb, folder);
                else
                    std::fprintf(stderr, "no MariaDB server: scripts/bench starts one\n");
            }
            if (runs("postgresql")) {
                if (auto postgres = postgresTable())
                    measure("postgresql", *postgres, folder);
                else
                    std::fprintf(stderr, "no PostgreSQL server: scripts/bench starts one\n");
            }
        }
    } catch (const DbError &error) {
        std::fprintf(stderr, "%ld %s\n", error.number(), qPrintable(error.description()));
        status = 1;
    }
    waitForReleases();
    setDialogs(nullptr);
    return status;
}
