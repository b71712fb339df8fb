// vantrel-setup: prepares a user's folders for a first run.
//   vantrel-setup sample   creates the sample database unless it exists and
//                          prints its path

#include "SampleDatabase.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));
    QTextStream out(stdout), err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("sample")) {
        const QString path = vantrel::sampleDatabasePath();
        QString error;
        if (!vantrel::ensureSampleDatabase(path, &error)) {
            err << "The sample database could not be created at " << path << ": " << error << "\n";
            return 1;
        }
        out << path << "\n";
        return 0;
    }
    err << "usage: vantrel-setup sample\n";
    return 2;
}
