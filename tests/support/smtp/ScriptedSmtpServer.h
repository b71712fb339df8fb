#pragma once

// An SMTP server for tests that plays a script of replies byte for byte on
// 127.0.0.1 and records everything it receives. Each connection plays the
// script from its start.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

class QTcpServer;
class QTcpSocket;

namespace vantrel::test {

class ScriptedSmtpServer : public QObject {
    Q_OBJECT
public:
    struct Action {
        enum Kind { Send, AwaitLine, AwaitData, Pause, Close } kind;
        QByteArray bytes;
        int milliseconds = 0;
    };

    // Writes the bytes as one piece.
    static Action send(const QByteArray &bytes) { return {Action::Send, bytes}; }
    // Waits until the client has sent one more line ending in CR LF.
    static Action awaitLine() { return {Action::AwaitLine, {}}; }
    // Waits until the client has sent a mail ending in CR LF "." CR LF.
    static Action awaitData() { return {Action::AwaitData, {}}; }
    // Waits a while before the next action (to split a reply in pieces).
    static Action pause(int milliseconds) { return {Action::Pause, {}, milliseconds}; }
    // Closes the connection.
    static Action close() { return {Action::Close, {}}; }

    // The usual script: greeting 220, then 250 to HELO, MAIL FROM and
    // RCPT TO, 354 to DATA, 250 to the mail, and 221 to QUIT.
    static QList<Action> acceptingScript();

    explicit ScriptedSmtpServer(QList<Action> script, QObject *parent = nullptr);
    ~ScriptedSmtpServer() override;

    quint16 port() const;
    // "127.0.0.1:<port>", as typed into the server field.
    QString address() const;

    int connectionCount() const { return connections_.size(); }
    // Everything received on a connection, in order.
    QByteArray received(int connection = 0) const;
    // True once the client closed that connection.
    bool closedByClient(int connection = 0) const;
    // True once that connection's script has played to its end.
    bool scriptDone(int connection = 0) const;

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray received;
        qsizetype consumed = 0;
        int next = 0;
        bool paused = false;
        bool closedByClient = false;
        bool closedByScript = false;
    };

    void accept();
    void play(int index);

    QTcpServer *server_;
    QList<Action> script_;
    QList<Connection> connections_;
};

}  // namespace vantrel::test
