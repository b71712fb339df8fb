#include "TdsTestServer.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace vantrel::test {

TdsTestServer::TdsTestServer(const QString &setupSql, const QString &database)
    : database_(database.isEmpty() ? QLatin1String(Database) : database)
{
    const QString folder = QDir(TestEnvironment::root()).filePath(QStringLiteral("tds-") +
                                                                  QUuid::createUuid().toString(QUuid::Id128));
    QDir().mkpath(folder);
    databaseFile_ = QDir(folder).filePath(QStringLiteral("data.db"));
    QStringList args{QStringLiteral(VANTREL_TDS_SERVER_SCRIPT),
                     QStringLiteral("--port"), QStringLiteral("0"),
                     QStringLiteral("--database-file"), databaseFile_,
                     QStringLiteral("--user"), QStringLiteral("%1:%2").arg(QLatin1String(User), QLatin1String(Password)),
                     QStringLiteral("--databases"), database_,
                     QStringLiteral("--exit-on-stdin-eof")};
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

ProfileFields TdsTestServer::profile(const QString &type, const QString &tdsVersion) const
{
    ProfileFields fields;
    fields.typeText = type;
    fields.userName = QLatin1String(User);
    fields.password = QLatin1String(Password);
    fields.databaseName = database_;
    fields.location = QStringLiteral("127.0.0.1,%1").arg(port_);
    if (!tdsVersion.isEmpty())
        fields.location += QStringLiteral(";TDS_Version=") + tdsVersion;
    return fields;
}

} // namespace vantrel::test
