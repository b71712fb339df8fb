#include "NativeLoop.h"

#include "DbConnection.h"
#include "NativeTarget.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <cstdio>
#include <optional>

namespace vantrel::bench {

namespace {

std::optional<NativeTarget> targetOf(const ProfileFields &fields)
{
    DbConnection connection;
    ConfigureConnection(connection, fields, ConnectionPurpose::Import);
    return nativeTargetFor(connection.ConnectionString, connection.Provider, {}, {});
}

} // namespace

bool hasNativeLoop(const ProfileFields &fields)
{
    return targetOf(fields).has_value();
}

LoopResult nativeLoopInOwnProcess(const ProfileFields &fields, const QString &statement, const QString &outputFile)
{
    LoopResult result;
    const std::optional<NativeTarget> target = targetOf(fields);
    if (!target)
        return result;
    const bool sqlite = target->engine == NativeTarget::Engine::Sqlite;
    // One line each; the password goes on standard input, never in argv.
    QStringList lines;
    if (sqlite)
        lines << target->file;
    else
        lines << target->host << QString::number(target->port) << target->user << target->password
              << target->database;
    lines << statement << outputFile;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QDir(QCoreApplication::applicationDirPath())
                    .filePath(QLatin1String(sqlite ? "sqlite_client_loop" : "mariadb_client_loop")),
                {});
    child.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    child.closeWriteChannel();
    if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "native loop: its process failed\n");
        return result;
    }
    const QList<QByteArray> figures = child.readAllStandardOutput().simplified().split(' ');
    if (figures.size() == 3) {
        result.rows = figures[0].toLong();
        result.textBytes = figures[1].toLongLong();
        result.seconds = figures[2].toDouble();
    }
    return result;
}

} // namespace vantrel::bench
