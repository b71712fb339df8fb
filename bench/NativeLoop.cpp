/*
 * Runs an engine's own client loop as a child process and returns its figures. The profile is
 * turned into a target through a connection that is configured but not opened; the target's engine
 * then picks both the program and the lines it is sent.
 */
#include "NativeLoop.h"

#include "DbConnection.h"
#include "NativeTarget.h"

#include <QCoreApplication>
#include <QDir>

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
    const std::optional<NativeTarget> target = targetOf(fields);
    if (!target)
        return {};
    const bool sqlite = target->engine == NativeTarget::Engine::Sqlite;
    // One line each; the password goes on standard input, never in argv.
    QStringList lines;
    if (sqlite)
        lines << target->file;
    else
        lines << target->host << QString::number(target->port) << target->user << target->password
              << target->database;
    // The order is fixed: SQLite gets three lines, the other engine seven. An empty output file
    // still sends its line, so the count does not change.
    lines << statement << outputFile;
    const QString program = QDir(QCoreApplication::applicationDirPath())
                                .filePath(QLatin1String(sqlite ? "sqlite_client_loop" : "mariadb_client_loop"));
    return loopInOwnProcess(program, {}, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), "native loop");
}

} // namespace vantrel::bench
