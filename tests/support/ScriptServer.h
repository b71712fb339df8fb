#pragma once

// A test server run as a script: it prints "PORT n" on its output once it
// listens and ends when its input closes. Stopped when the object goes.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace vantrel::test {

class ScriptServer {
public:
    ScriptServer() = default;
    ~ScriptServer();
    ScriptServer(const ScriptServer &) = delete;
    ScriptServer &operator=(const ScriptServer &) = delete;

    // Starts program with args, its error output going to logFile, and
    // waits for its port. Returns why it failed ("the <name> did not
    // start: ..."), or nothing.
    QString start(const QString &name, const QString &program, const QStringList &args, const QString &logFile);

    int port() const { return port_; }
    qint64 processId() const { return process_ ? process_->processId() : 0; }

private:
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
};

} // namespace vantrel::test
