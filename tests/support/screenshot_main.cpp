// Takes the README's picture: the real main window on the sample database,
// with a result, grabbed from the screen (run under Xvfb by scripts/screenshot).

#include "Form1.h"
#include "QtDialogs.h"
#include "ResultGrid.h"
#include "SampleDatabase.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

int main(int argc, char *argv[])
{
    // The order of the steps below matters: the application object comes first, and the dialogs
    // are in place before the window that may ask for them.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    const QString output = app.arguments().value(1, QStringLiteral("screenshot.png"));
    vantrel::QtDialogs dialogs;
    vantrel::setDialogs(&dialogs);

    const QString sample = vantrel::sampleDatabasePath();
    vantrel::ensureSampleDatabase(sample);
    vantrel::Form1 window;
    window.move(0, 0);
    window.show();
    window.Combo2->setEditText(QStringLiteral("Sample"));
    window.Combo1->setEditText(QStringLiteral("SQLite"));
    window.Text8->setText(sample);
    window.Text1->setPlainText(QStringLiteral(
        "select o.order_id, o.customer, o.ordered, round(o.total, 2) as total\r\n"
        "from order_totals o\r\nwhere o.total > 500\r\norder by o.total desc"));
    // These timers run once exec() turns the event loop: 300 ms for the window to appear before
    // the click, then 500 ms for the result before the grab.
    QTimer::singleShot(300, &window, [&] {
        window.Command1->click();
        QTimer::singleShot(500, &window, [&] {
            // Window id 0 means the whole screen, so the grab starts at the corner where move(0,
            // 0) put the window.
            const QPixmap picture = window.screen()->grabWindow(0, 0, 0, window.frameGeometry().width(),
                                                                window.frameGeometry().height());
            app.exit(picture.save(output) ? 0 : 1);
        });
    });
    const int status = app.exec();
    // The dialogs object is a local of main, so its pointer is withdrawn before it goes.
    vantrel::setDialogs(nullptr);
    return status;
}
