/*
 * Runs a Python script between a test and a server, and watches it from outside. Counts come from
 * the script's log and the kernel's socket table, not from the process itself, so they can be read
 * while it is stopped.
 */
#include "Relay.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>

namespace vantrel::test {

Relay::Relay(const QString &host, int port)
{
    static int relays = 0;
    // The counter keeps logs apart even for the same port: relay-3306-1.log, then
    // relay-3306-2.log.
    log_ = QDir(TestEnvironment::root()).filePath(QStringLiteral("relay-%1-%2.log").arg(port).arg(++relays));
    failure_ = server_.start(QStringLiteral("relay"), QStringLiteral("python3"),
                             {QStringLiteral(VANTREL_RELAY_SCRIPT), host, QString::number(port)}, log_);
}


namespace {
QByteArray logOf(const QString &path)
{
    QFile log(path);
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}
} // namespace

int Relay::waitingConnections() const
{
    // A listening socket's receive queue is the number of connections
    // waiting to be accepted: /proc/net/tcp lists it in hex.
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    // Port 3306 becomes ":0CEA"; colon and padding make the match cover the whole port.
    const QByteArray local = ':' + QByteArray::number(port(), 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // State 0A is LISTEN. Field 4 holds send and receive queue, so "00000000:00000002" gives
        // 2.
        if (fields.size() > 4 && fields[1].endsWith(local) && fields[3] == "0A")
            return int(fields[4].split(':').value(1).toInt(nullptr, 16));
    }
    return 0;
}

int Relay::closedConnections() const { return int(logOf(log_).count("connection closed\n")); }

int Relay::megabytesRelayed() const
{
    const QByteArray log = logOf(log_);
    // The last report wins; 8 is the length of "relayed ".
    const qsizetype at = log.lastIndexOf("relayed ");
    return at < 0 ? 0 : log.mid(at + 8).split(' ').value(0).toInt();
}

ProfileFields mySqlProfileThrough(const ServerLogin &server, const Relay &relay, const QString &database)
{
    ServerLogin relayed = server;
    relayed.host = QStringLiteral("127.0.0.1");
    relayed.port = relay.port();
    if (!database.isEmpty())
        relayed.database = database;
    return mySqlProfile(relayed);
}

} // namespace vantrel::test
