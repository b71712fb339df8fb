// vantrel-setup: prepares a user's folders for a first run.
//   vantrel-setup sample          creates the sample database unless it
//                                 exists and prints its path
//   vantrel-setup sample-profile  as sample; then, when the settings store
//                                 holds no profile yet, adds the profile
//                                 "Sample" on that database and has it
//                                 selected at start

#include "ConnectionProfile.h"
#include "SampleDatabase.h"
#include "SettingsStore.h"

#include <QCoreApplication>
#include <QTextStream>

#include <exception>
#include <optional>

namespace {

// Returns the sample database's path, or nothing after reporting why it
// could not be created.
std::optional<QString> sampleDatabase(QTextStream &err)
{
    const QString path = vantrel::sampleDatabasePath();
    QString error;
    if (!vantrel::ensureSampleDatabase(path, &error)) {
        err << "The sample database could not be created at " << path << ": " << error << "\n";
        return std::nullopt;
    }
    return path;
}

int addSampleProfile(const QString &databasePath, QTextStream &out, QTextStream &err)
{
    using namespace vantrel;
    SettingsStore &store = settings();
    if (auto warning = store.takeStartupWarning())
        err << *warning << "\n";
    // A store kept in memory for want of a usable file, or one that can
    // only be read, would take the profile and lose it at once.
    if (store.filePath().isEmpty() || store.readOnly()) {
        err << "The sample profile could not be stored: the settings file cannot be written.\n";
        return 1;
    }
    try {
        if (hasProfiles(store))
            return 0;
        const ConnectionProfile profile = sampleProfile(databasePath);
        saveProfile(store, profile);
        saveLoadsLastProfile(store, true);
        saveLastProfileName(store, profile.name);
        out << "Added the profile \"" << profile.name << "\"; it is selected when Vantrel starts.\n";
        return 0;
    } catch (const std::exception &error) {
        err << "The sample profile could not be stored: " << error.what() << "\n";
        return 1;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));
    QTextStream out(stdout), err(stderr);
    const QString command = app.arguments().value(1);
    if (command == QLatin1String("sample") || command == QLatin1String("sample-profile")) {
        const auto path = sampleDatabase(err);
        if (!path)
            return 1;
        out << *path << "\n";
        return command == QLatin1String("sample") ? 0 : addSampleProfile(*path, out, err);
    }
    err << "usage: vantrel-setup sample | sample-profile\n";
    return 2;
}
