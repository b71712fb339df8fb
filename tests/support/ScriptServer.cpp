/*
 * Runs a server script as a child process, reads its output until the port line arrives, and ends
 * the process with the object.
 */
#include "ScriptServer.h"

namespace vantrel::test {

QString ScriptServer::start(const QString &name, const QString &program, const QStringList &args,
                            const QString &logFile)
{
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->setStandardErrorFile(logFile);
    process_->start(program, args);
    if (!process_->waitForStarted(10000))
        return QStringLiteral("the %1 did not start: %2").arg(name, process_->errorString());
    // canReadLine() keeps lines that are already buffered from being lost when the wait fails
    // because the process ended. The 15 seconds apply to each wait, not to the whole start.
    while (process_->waitForReadyRead(15000) || process_->canReadLine()) {
        while (process_->canReadLine()) {
            const QByteArray line = process_->readLine().trimmed();
            if (line.startsWith("PORT ")) {
                port_ = line.mid(5).toInt();
                return {};
            }
        }
    }
    return QStringLiteral("the %1 printed no port; see %2").arg(name, logFile);
}

ScriptServer::~ScriptServer()
{
    if (!process_ || process_->state() == QProcess::NotRunning)
        return;
    process_->closeWriteChannel(); // it ends when its input closes
    // Each step is harsher than the last. A process halted by SIGSTOP acts on neither closed input
    // nor SIGTERM, so only kill() ends it; the last wait lets it finish before the QProcess is
    // destroyed.
    if (!process_->waitForFinished(5000)) {
        process_->terminate();
        if (!process_->waitForFinished(3000))
            process_->kill();
        process_->waitForFinished(1000);
    }
}

} // namespace vantrel::test
