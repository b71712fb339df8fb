// Times the query box with a 10 MB script the way the user sees it, in the
// main window: opening it (from setting the text until it is painted), a
// keystroke (from the key press until it is painted) and going to its end
// (Ctrl+End until painted). Each figure is printed with SQL colouring on and,
// as the yardstick, again with the same box plain (".plain").

#include "BenchHome.h"
#include "Dialogs.h"
#include "PrintedDialogs.h"
#include "Form1.h"
#include "SqlHighlighter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vantrel;

namespace {

// About 10 MB of the SQL people write: statements, comments of both kinds,
// strings with quotes in them, bracketed names and numbers.
QString tenMegabyteScript()
{
    QString script;
    script.reserve(10'600'000);
    for (int i = 0; script.size() < 10'000'000; ++i) {
        script += QStringLiteral("-- order %1 of the nightly load\n"
                                 "INSERT INTO [dbo].[orders] ([id], [customer], note, amount)\n"
                                 "VALUES (%1, N'Customer %2', 'it''s due -- soon', %3.25);\n")
                      .arg(i)
                      .arg(i % 977)
                      .arg(i % 10000);
        if (i % 50 == 0)
            script += QStringLiteral("/* checked by hand:\n   the amounts above are 'final' */\n"
                                     "SELECT COUNT(*) FROM orders WHERE amount > 100 GROUP BY customer;\n");
    }
    return script;
}

// Runs the event loop until the box has painted since arm().
class PaintWait : public QObject {
public:
    explicit PaintWait(QWidget *viewport) : viewport_(viewport) { viewport->installEventFilter(this); }
    void arm() { painted_ = false; }
    void wait()
    {
        while (!painted_)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        // And a paint the first one asked for.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The paint is over when the pass of the event loop that brought it
        // returns.
        if (watched == viewport_ && event->type() == QEvent::Paint)
            painted_ = true;
        return false;
    }

private:
    QWidget *viewport_;
    bool painted_ = true;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// 40 keys typed into the box (every eighth a line break), each timed until
// the box has painted it; the median in ms.
double medianKeystrokeMs(QPlainTextEdit *box, PaintWait &paint)
{
    QElapsedTimer clock;
    std::vector<double> keystrokes;
    for (int i = 0; i < 40; ++i) {
        paint.arm();
        clock.start();
        QTest::keyClick(box, i % 8 == 7 ? Qt::Key_Return : Qt::Key_X);
        paint.wait();
        keystrokes.push_back(clock.nsecsElapsed() / 1e6);
    }
    return median(keystrokes);
}

void measure(const QString &script, bool coloured)
{
    Form1 window;
    window.show();
    window.activateWindow();
    QPlainTextEdit *box = window.Text1;
    if (!coloured)
        delete box->findChild<SqlHighlighter *>();
    PaintWait paint(box->viewport());
    QCoreApplication::processEvents();
    const char *suffix = coloured ? "" : ".plain";
    QElapsedTimer clock;

    paint.arm();
    clock.start();
    box->setPlainText(script);
    paint.wait();
    std::printf("editor.open_10mb_ms%s: %.1f\n", suffix, clock.nsecsElapsed() / 1e6);

    box->setFocus();
    box->moveCursor(QTextCursor::Start);
    QCoreApplication::processEvents();
    std::printf("editor.keystroke_ms%s: %.1f\n", suffix, medianKeystrokeMs(box, paint));

    paint.arm();
    clock.start();
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    paint.wait();
    std::printf("editor.to_end_ms%s: %.1f\n", suffix, clock.nsecsElapsed() / 1e6);

    std::printf("editor.keystroke_at_end_ms%s: %.1f\n", suffix, medianKeystrokeMs(box, paint));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    vantrel::bench::prepareBenchHome();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    bench::PrintedDialogs dialogs;
    setDialogs(&dialogs);
    const QString script = tenMegabyteScript();
    measure(script, false);
    measure(script, true);
    return 0;
}
