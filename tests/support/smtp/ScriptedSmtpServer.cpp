/*
 * Plays a list of replies and waits to each client that connects on a loopback port, and keeps
 * what the client sends. A new connection gets its own record in connections_, found by index.
 * Arriving bytes and ended pauses both call play, which goes on from the record's next action
 * until it has to wait, pause or close. All of this runs from the event loop, so a test has to
 * turn that loop for the script to advance.
 */
#include "ScriptedSmtpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace vantrel::test {

QList<ScriptedSmtpServer::Action> ScriptedSmtpServer::acceptingScript()
{
    return {send("220 scripted.test ESMTP\r\n"),
            awaitLine(), send("250 scripted.test\r\n"),
            awaitLine(), send("250 2.1.0 Ok\r\n"),
            awaitLine(), send("250 2.1.5 Ok\r\n"),
            awaitLine(), send("354 End data with <CR><LF>.<CR><LF>\r\n"),
            awaitData(), send("250 2.0.0 Ok: queued\r\n"),
            awaitLine(), send("221 2.0.0 Bye\r\n")};
}

ScriptedSmtpServer::ScriptedSmtpServer(QList<Action> script, QObject *parent)
    : QObject(parent), server_(new QTcpServer(this)), script_(std::move(script))
{
    connect(server_, &QTcpServer::newConnection, this, &ScriptedSmtpServer::accept);
    // Port 0 lets the system pick a free port, which port() then reports.
    if (!server_->listen(QHostAddress::LocalHost, 0))
        qWarning("scripted SMTP server cannot listen: %s", qPrintable(server_->errorString()));
}

ScriptedSmtpServer::~ScriptedSmtpServer()
{
    for (Connection &c : connections_) {
        if (c.socket) {
            // abort() emits disconnected, so the handlers are cut off first and cannot reach into
            // records that are about to go.
            c.socket->disconnect(this);
            c.socket->abort();
        }
    }
}

quint16 ScriptedSmtpServer::port() const
{
    return server_->serverPort();
}

QString ScriptedSmtpServer::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

QByteArray ScriptedSmtpServer::received(int connection) const
{
    return connection < connections_.size() ? connections_[connection].received : QByteArray();
}

bool ScriptedSmtpServer::closedByClient(int connection) const
{
    return connection < connections_.size() && connections_[connection].closedByClient;
}

bool ScriptedSmtpServer::scriptDone(int connection) const
{
    // next moves on once an action is carried out, so a final Send counts as done when written,
    // not when the client has read it.
    return connection < connections_.size() && connections_[connection].next >= script_.size();
}

void ScriptedSmtpServer::accept()
{
    while (QTcpSocket *socket = server_->nextPendingConnection()) {
        // The handlers keep the index and not a reference, because a later append may move the
        // records.
        const int index = connections_.size();
        Connection c;
        c.socket = socket;
        connections_.append(c);
        connect(socket, &QTcpSocket::readyRead, this, [this, index] {
            Connection &c = connections_[index];
            c.received += c.socket->readAll();
            play(index);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, index] {
            Connection &c = connections_[index];
            if (c.socket)
                c.received += c.socket->readAll();
            c.closedByClient = !c.closedByScript;
        });
        // An SMTP server speaks first, so the greeting goes out before the client has sent a byte.
        play(index);
    }
}

void ScriptedSmtpServer::play(int index)
{
    Connection &c = connections_[index];
    while (!c.paused && c.next < script_.size() && c.socket) {
        const Action &action = script_[c.next];
        switch (action.kind) {
        case Action::Send:
            c.socket->write(action.bytes);
            c.socket->flush();
            break;
        case Action::AwaitLine:
        case Action::AwaitData: {
            const QByteArray end = action.kind == Action::AwaitLine ? QByteArray("\r\n")
                                                                    : QByteArray("\r\n.\r\n");
            // The search starts behind what earlier waits used up. With "A\r\nB\r\n" received in
            // one piece, the first AwaitLine sets consumed to 3 and the second to 6.
            const qsizetype at = c.received.indexOf(end, c.consumed);
            if (at < 0)
                return;
            c.consumed = at + end.size();
            break;
        }
        case Action::Pause:
            c.paused = true;
            // Counted before the wait, so the resumed play begins with the action after the pause;
            // paused holds back readyRead until then.
            ++c.next;
            QTimer::singleShot(action.milliseconds, this, [this, index] {
                connections_[index].paused = false;
                play(index);
            });
            return;
        case Action::Close:
            ++c.next;
            // Set before the call, as disconnected may be emitted inside it and would then count
            // as the client's doing.
            c.closedByScript = true;
            c.socket->disconnectFromHost();
            return;
        }
        ++c.next;
    }
}

}  // namespace vantrel::test
