/*
 * Points the process at a temporary home through environment variables and installs the recording
 * dialogs. It has to be constructed before the QApplication, which reads the platform variable as
 * it starts. Other test helpers reach the folder and the dialogs through the two file-level
 * variables.
 */
#include "TestEnvironment.h"

#include "Dialogs.h"

#include <QDir>
#include <QFile>

namespace vantrel {

namespace {

// Both are set by the constructor and reset by the destructor, so they describe one living
// environment at a time.
RecordingDialogs *current = nullptr;
QString currentRoot;

void makeFolder(const QString &path, const char *variable)
{
    QDir().mkpath(path);
    qputenv(variable, QFile::encodeName(path));
}

}  // namespace

TestEnvironment::TestEnvironment()
    : dir_(QDir::tempPath() + QStringLiteral("/vantrel-test-XXXXXX"))
{
    if (!dir_.isValid())
        qFatal("cannot create a temporary folder for the test: %s", qPrintable(dir_.errorString()));
    const QString root = dir_.path();
    makeFolder(root + QStringLiteral("/home"), "HOME");
    makeFolder(root + QStringLiteral("/config"), "XDG_CONFIG_HOME");
    makeFolder(root + QStringLiteral("/data"), "XDG_DATA_HOME");
    makeFolder(root + QStringLiteral("/cache"), "XDG_CACHE_HOME");
    // An existing runtime folder is kept. A new one is limited to its owner, as the XDG rules
    // demand.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        makeFolder(root + QStringLiteral("/runtime"), "XDG_RUNTIME_DIR");
        QFile::setPermissions(root + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    currentRoot = root;
    current = &dialogs_;
    setDialogs(&dialogs_);
}

TestEnvironment::~TestEnvironment()
{
    // Uninstalled here because dialogs_ is destroyed right after this body, which would leave the
    // program a dangling pointer.
    setDialogs(nullptr);
    current = nullptr;
    currentRoot.clear();
}

QString TestEnvironment::root()
{
    // Empty while no environment lives, so helpers that build paths from it need one first.
    return currentRoot;
}

RecordingDialogs &recordingDialogs()
{
    if (!current)
        qFatal("recordingDialogs() used without a TestEnvironment");
    return *current;
}

}  // namespace vantrel
