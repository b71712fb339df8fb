#include "DbRelease.h"
#include "Form1.h"
#include "GuardedApplication.h"
#include "QtDialogs.h"
#include "SettingsStore.h"
#include "WorkRegistry.h"

#include <QApplication>
#include <QIcon>

#include <cstdlib>

int main(int argc, char *argv[])
{
    vantrel::GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setApplicationVersion(QStringLiteral("2.1"));
    // The icon compiled in from packaging/ serves the window and the tray icon;
    // the desktop file name lets the desktop match windows to the menu entry.
    QIcon icon(QStringLiteral(":/icons/vantrel-48.png"));
    icon.addFile(QStringLiteral(":/icons/vantrel-256.png"));
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral("vantrel"));

    vantrel::QtDialogs dialogs;
    vantrel::setDialogs(&dialogs);
    // The process's store and dialog service, handed to the main window and
    // from it to every window it opens.
    const vantrel::Services services = vantrel::processServices();
    vantrel::reportSettingsStartupWarning(services);

    vantrel::Form1 window(services);
    window.show();
    const int status = app.exec();
    // A connection to a server that stopped answering is left to the
    // system: the program ends without waiting for its driver, and so it
    // does while work of another window (the tools) still waits on one.
    // Every setting is committed as it is written.
    if (!vantrel::WorkRegistry::instance().idle() || !vantrel::waitForReleases(3000))
        std::_Exit(status);
    vantrel::setDialogs(nullptr);
    return status;
}
