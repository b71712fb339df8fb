#include "TdsTestServer.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace vantrel::test {

TdsTestServer::TdsTestServer(const QString &setupSql, const Options &options)
    : database_(options.database.isEmpty() ? QLatin1String(Database) : options.database)
{
    const QString folder = QDir(TestEnvironment::root()).filePath(QStringLiteral("tds-") +
                                                                  QUuid::createUuid().toString(QUuid::Id128));
    QDir().mkpath(folder);
    databaseFile_ = QDir(folder).filePath(QStringLiteral("data.db"));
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
    if (!setupSql.isEmpty()) {
        const QString setupFile = QDir(folder).filePath(QStringLiteral("setup.sql"));
        QFile file(setupFile);
        file.open(QIODevice::WriteOnly);
        file.write(setupSql.toUtf8());
        file.close();
        args << QStringLiteral("--setup-sql") << setupFile;
    }
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->setStandardErrorFile(QDir(folder).filePath(QStringLiteral("server.log")));
    process_->start(QStringLiteral("python3"), args);
    if (!process_->waitForStarted(10000)) {
        failure_ = QStringLiteral("the TDS test server did not start: ") + process_->errorString();
        return;
    }
    while (process_->waitForReadyRead(15000) || process_->canReadLine()) {
        while (process_->canReadLine()) {
            const QByteArray line = process_->readLine().trimmed();
            if (line.startsWith("PORT ")) {
                port_ = line.mid(5).toInt();
                return;
            }
        }
    }
    failure_ = QStringLiteral("the TDS test server printed no port; see ") +
               QDir(folder).filePath(QStringLiteral("server.log"));
}

TdsTestServer::~TdsTestServer()
{
    if (!process_ || process_->state() == QProcess::NotRunning)
        return;
    process_->closeWriteChannel(); // it ends when its input closes
    if (!process_->waitForFinished(3000)) {
        process_->terminate();
        if (!process_->waitForFinished(3000))
            process_->kill();
        process_->waitForFinished(1000);
    }
}

ProfileFields TdsTestServer::profile(const QString &type) const
{
    ProfileFields fields;
    fields.typeText = type;
    fields.userName = QLatin1String(User);
    fields.password = QLatin1String(Password);
    fields.databaseName = database_;
    fields.location = QStringLiteral("127.0.0.1,%1").arg(port_);
    return fields;
}

} // namespace vantrel::test
