/*
 * Turns the options into a command line for the Python server script and has ScriptServer run it
 * and read back the port. profile() then hands out fields that match the login, database and port
 * of that server.
 */
#include "TdsTestServer.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace vantrel::test {

TdsTestServer::TdsTestServer(const QString &setupSql, const Options &options)
    : database_(options.database.isEmpty() ? QLatin1String(Database) : options.database)
{
    // A folder of its own keeps servers that run at the same time from sharing a database, setup
    // script or log.
    const QString folder = QDir(TestEnvironment::root()).filePath(QStringLiteral("tds-") +
                                                                  QUuid::createUuid().toString(QUuid::Id128));
    QDir().mkpath(folder);
    databaseFile_ = QDir(folder).filePath(QStringLiteral("data.db"));
    // Port 0 leaves the choice of a free port to the system, so the real number is known only from
    // the script's output. The first database leads the comma-separated list: "a" with further "b"
    // and "c" gives "a,b,c".
    QStringList args{QStringLiteral(VANTREL_TDS_SERVER_SCRIPT),
                     QStringLiteral("--port"), QStringLiteral("0"),
                     QStringLiteral("--database-file"), databaseFile_,
                     QStringLiteral("--user"), QStringLiteral("%1:%2").arg(QLatin1String(User), QLatin1String(Password)),
                     QStringLiteral("--databases"), (QStringList{database_} + options.databases).join(QLatin1Char(',')),
                     QStringLiteral("--exit-on-stdin-eof")};
    for (const QString &login : options.logins)
        args << QStringLiteral("--user") << login;
    if (!options.tdsVersion.isEmpty())
        args << QStringLiteral("--force-version") << options.tdsVersion;
    // The file is closed before the server starts, because another process reads it and would miss
    // text still in the buffer.
    if (!setupSql.isEmpty()) {
        const QString setupFile = QDir(folder).filePath(QStringLiteral("setup.sql"));
        QFile file(setupFile);
        file.open(QIODevice::WriteOnly);
        file.write(setupSql.toUtf8());
        file.close();
        args << QStringLiteral("--setup-sql") << setupFile;
    }
    // Blocks until the port is known or the start has failed. An empty failure_ means success.
    failure_ = server_.start(QStringLiteral("TDS test server"), QStringLiteral("python3"), args,
                             QDir(folder).filePath(QStringLiteral("server.log")));
}

TdsTestServer::~TdsTestServer() = default;

ProfileFields TdsTestServer::profile(const QString &type) const
{
    ProfileFields fields;
    fields.typeText = type;
    fields.userName = QLatin1String(User);
    fields.password = QLatin1String(Password);
    fields.databaseName = database_;
    fields.location = QStringLiteral("127.0.0.1,%1").arg(port());
    return fields;
}

} // namespace vantrel::test
