// A result far larger than the memory set aside for results: 20 million rows
// of the benchmark's eight columns (about 1.3 GB of text) from SQLite (or,
// with VANTREL_BENCH_ONLY=postgresql or mariadb, from that server) into
// the main window, with a budget of 256 MB, once into the grid and once as
// plain text (VANTREL_BENCH_PATH=grid or plain_text: that one alone), each
// in a process of its own so its peak memory is its own.
//
// For each it prints the seconds from the Run click to the last row shown,
// the ratio of the plain client loop's seconds to them (native_ratio for
// the engine's own client loop, on SQLite and MariaDB), the time to the
// first rows, the longest wait of the event loop and the peak resident
// memory of the whole process. For the grid it then times a jump to the
// last row (Ctrl+End, drawn), Copy Selected Rows of the 1,000 rows at the
// end and Export Data to File of the whole grid, and prints the peak again.

#include "BenchData.h"
#include "BenchHome.h"
#include "ClientLoop.h"
#include "NativeLoop.h"
#include "DbRelease.h"
#include "Dialogs.h"
#include "Form1.h"
#include "FormFile.h"
#include "PlainTextView.h"
#include "ResultGrid.h"
#include "WindowBench.h"
#include "WorkWait.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <optional>

using namespace vantrel;
using namespace vantrel::bench;

namespace {

constexpr int kBigRows = 20000000;
const QString kStatement = QStringLiteral("SELECT id, qty, amount, code, name, city, made, note FROM bench_rows");

// Milliseconds body takes, with the event loop's work it leaves behind
// (jobs, painting) included.
double timedMs(const std::function<void()> &body)
{
    QElapsedTimer clock;
    clock.start();
    body();
    waitUntilIdle();
    QCoreApplication::processEvents();
    return clock.nsecsElapsed() / 1e6;
}

// The database of the run: sqlite, unless VANTREL_BENCH_ONLY names a server.
const char *dbName()
{
    const QString only = qEnvironmentVariable("VANTREL_BENCH_ONLY");
    return only == QLatin1String("postgresql") ? "postgresql" : only == QLatin1String("mariadb") ? "mariadb" : "sqlite";
}

// The 20-million-row table, nothing when its server does not run.
std::optional<ProfileFields> bigTable(const QString &folder)
{
    const QLatin1String db(dbName());
    if (db == QLatin1String("postgresql"))
        return postgresTable(kBigRows);
    if (db == QLatin1String("mariadb"))
        return mariaDbTable(kBigRows);
    return sqliteTable(folder, kBigRows);
}

void runPath(const QString &name, const QString &folder, double yardstickSeconds, double nativeSeconds)
{
    const ProfileFields fields = *bigTable(folder);
    const bool grid = name == QLatin1String("grid");
    Form1 w;
    w.resize(1000, 700);
    w.show();
    w.Combo1->setEditText(fields.typeText);
    w.Text4->setText(fields.userName);
    w.Text5->setText(fields.password);
    w.Text8->setText(fields.location);
    w.Text9->setText(fields.databaseName);
    w.Check1->setChecked(false);
    w.Check4->setChecked(false);
    w.Text1->setPlainText(kStatement);
    if (grid)
        w.Option2->click();
    else
        w.Option1->click();
    QCoreApplication::processEvents();

    QElapsedTimer clock;
    double firstRowsMs = -1;
    PassWatch watch([&] {
        if (!clock.isValid() || firstRowsMs >= 0)
            return;
        const bool shown = grid ? w.grid().rows() > 2 && !w.grid().utf8(1, 2).isEmpty() : w.Text2->lineCount() > 1;
        if (shown)
            firstRowsMs = clock.nsecsElapsed() / 1e6;
    });
    clock.start();
    w.Command1->click();
    waitUntilIdle();
    QCoreApplication::processEvents();
    const double seconds = clock.nsecsElapsed() / 1e9;
    const QString key = QStringLiteral("run.%1.%2.20m").arg(name, QLatin1String(dbName()));
    auto print = [&](const char *figure, const char *format, double value) {
        std::printf("%s.%s: ", qPrintable(key), figure);
        std::printf(format, value);
        std::printf("\n");
        std::fflush(stdout);
    };
    if (w.StatusPanel1->text() != QStringLiteral("Rows: %1").arg(kBigRows) || !benchDialogs().messages.isEmpty())
        std::fprintf(stderr, "%s: %s %s\n", qPrintable(key), qPrintable(w.StatusPanel1->text()),
                     qPrintable(benchDialogs().messages.join(QLatin1String(" | "))));
    print("seconds", "%.2f", seconds);
    print("ratio", "%.2f", yardstickSeconds / seconds);
    if (nativeSeconds > 0)
        print("native_ratio", "%.2f", nativeSeconds / seconds);
    print("first_rows_ms", "%.0f", firstRowsMs);
    print("max_event_gap_ms", "%.1f", watch.maxGapMs());
    print("max_event_gap_end_s", "%.1f", watch.maxGapEnd_ / 1e9);
    print("peak_mb", "%.0f", processStatusMb("VmHWM:"));

    if (grid) {
        QTableView *view = w.MSFlexGrid1;
        view->setFocus();
        print("jump_to_last_row_ms", "%.0f", timedMs([&] {
                  QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
                  view->viewport()->repaint();
              }));
        const int last = w.grid().rows() - 1;
        w.grid().setCurrentCell(last - 999, 1);
        w.grid().setSelectionEnd(last, w.grid().cols() - 1);
        QAction *copyRows = w.Rmenu->findChild<QAction *>(QStringLiteral("CopySelectRowstoClipboard"));
        print("copy_1000_rows_ms", "%.0f", timedMs([&] { copyRows->trigger(); }));
        const QString copied = QGuiApplication::clipboard()->text();
        if (copied.count(QStringLiteral("\r\n")) != 1000)
            std::fprintf(stderr, "copy: %lld lines\n", (long long)copied.count(QStringLiteral("\r\n")));

        benchDialogs().chooserPath = QDir(folder).filePath(QStringLiteral("bigresult_export.txt"));
        QFile::remove(benchDialogs().chooserPath);
        benchDialogs().messages.clear();
        PassWatch exportWatch([] {});
        print("export_seconds", "%.2f", timedMs([&] { w.ExportData->trigger(); }) / 1000);
        print("export_max_event_gap_ms", "%.1f", exportWatch.maxGapMs());
        if (benchDialogs().messages != QStringList{QStringLiteral("Export Complete")})
            std::fprintf(stderr, "export: %s\n", qPrintable(benchDialogs().messages.join(QLatin1String(" | "))));
        print("export_mb", "%.0f", QFileInfo(benchDialogs().chooserPath).size() / 1048576.0);
        QFile::remove(benchDialogs().chooserPath);
        print("peak_after_commands_mb", "%.0f", processStatusMb("VmHWM:"));
    } else {
        w.Text2->setFocus();
        print("jump_to_last_line_ms", "%.0f", timedMs([&] {
                  QTest::keyClick(w.Text2, Qt::Key_End, Qt::ControlModifier);
                  w.Text2->viewport()->repaint();
              }));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // The yardstick runs before anything starts a thread.
    if (const int loopStatus = serveClientLoopIfAsked(argc, argv); loopStatus >= 0)
        return loopStatus;
    const QString folder = prepareBenchHome();
    if (qEnvironmentVariableIsEmpty("VANTREL_RESULT_MEMORY_MB"))
        qputenv("VANTREL_RESULT_MEMORY_MB", "256");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    setDialogs(&benchDialogs());
    if (argc == 5 && QLatin1String(argv[1]) == QLatin1String("--path")) {
        runPath(QString::fromLatin1(argv[2]), folder, QByteArray(argv[3]).toDouble(), QByteArray(argv[4]).toDouble());
    } else {
        QElapsedTimer fill;
        fill.start();
        const std::optional<ProfileFields> fields = bigTable(folder);
        if (!fields) {
            std::fprintf(stderr, "no %s server: scripts/bench starts one\n", dbName());
            return 1;
        }
        if (fill.elapsed() > 1000)
            std::fprintf(stderr, "filled the 20-million-row table in %.0f s\n", fill.elapsed() / 1000.0);
        const LoopResult loop = clientLoopInOwnProcess(odbcStringFor(*fields), kStatement);
        std::printf("run.%s.20m.yardstick_seconds: %.2f\n", dbName(), loop.seconds);
        std::printf("run.%s.20m.text_mb: %.0f\n", dbName(), loop.textBytes / 1048576.0);
        double nativeSeconds = 0;
        if (hasNativeLoop(*fields)) {
            const LoopResult own = nativeLoopInOwnProcess(*fields, kStatement);
            nativeSeconds = own.seconds;
            std::printf("run.%s.20m.native_yardstick_seconds: %.2f\n", dbName(), own.seconds);
            if (own.rows != loop.rows || own.textBytes != loop.textBytes)
                std::fprintf(stderr, "the native loop read %ld rows and %lld bytes, the ODBC one %ld and %lld\n",
                             own.rows, own.textBytes, loop.rows, loop.textBytes);
        }
        std::fflush(stdout);
        const QString onlyPath = qEnvironmentVariable("VANTREL_BENCH_PATH");
        for (const char *path : {"grid", "plain_text"}) {
            if (!onlyPath.isEmpty() && onlyPath != QLatin1String(path))
                continue;
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--path"), QLatin1String(path), QString::number(loop.seconds),
                         QString::number(nativeSeconds)});
            child.waitForFinished(-1);
        }
    }
    waitForReleases();
    setDialogs(nullptr);
    return 0;
}
