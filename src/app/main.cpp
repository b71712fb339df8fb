#include "DbRelease.h"
#include "Form1.h"
#include "FormFile.h"
#include "QtDialogs.h"
#include "SettingsStore.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setApplicationVersion(QStringLiteral("2.1"));

    vantrel::QtDialogs dialogs;
    vantrel::setDialogs(&dialogs);
    vantrel::reportSettingsStartupWarning();

    vantrel::Form1 window;
    vantrel::setFormFileOwner(&window);
    window.show();
    const int status = app.exec();
    // A connection to a server that stopped answering is left to the
    // system: the program ends without waiting for its driver.
    if (!vantrel::waitForReleases(3000))
        std::_Exit(status);
    vantrel::setDialogs(nullptr);
    return status;
}
