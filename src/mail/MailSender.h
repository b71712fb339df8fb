#pragma once

#include "SmtpDialogue.h"

#include <QAbstractSocket>
#include <QList>
#include <QObject>
#include <QTimer>

#include <optional>

class QTcpSocket;

#include "Dialogs.h"

namespace vantrel {

// Sends notice mails one at a time over its TCP socket, each on a
// connection of its own, by running an SmtpDialogue on what the server
// answers. Success is silent; a refused notice, a server's error reply and
// a server that stops answering are shown through the dialog service it is
// given. A connection
// that closes or fails while a reply is awaited ends the dialogue without a
// word, as does a server that cannot be reached.
class MailSender : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultReplyTimeoutMs = 60000;

    explicit MailSender(Dialogs &dialogs = vantrel::dialogs(), QObject *parent = nullptr);
    ~MailSender() override;

    // Starts sending the notice and returns at once. A notice asked for
    // while an earlier one is still being sent waits for it to end and then
    // goes out on a new connection. A notice that cannot be sent as it
    // stands (see mailNoticeProblem) is refused with a message.
    void send(const MailNotice &notice);
    // The same for work that waits: a refused notice's message is read
    // before the work goes on.
    Task<> sendFromWork(MailNotice notice);

    // Closes the socket; whatever dialogue was running ends silently.
    void CloseMailSocket();

    // Cuts off the dialogue in progress and tells the user about each
    // notice that was still waiting, which will not be sent now.
    void discard();

    // True while no dialogue runs, none waits and the socket is closed.
    bool isIdle() const;

    // How long a reply may take before the dialogue gives up.
    int replyTimeout() const { return replyTimeoutMs_; }
    void setReplyTimeout(int milliseconds) { replyTimeoutMs_ = milliseconds; }

    // The socket every dialogue runs over.
    QTcpSocket *const Winsock1;

    static inline const QString kNoAnswer =
        QStringLiteral("The mail was not sent: the mail server did not answer in time.");

private:
    Dialogs &dialogs_;

    void startNext();
    void scheduleNext();
    void dataArrived();
    void socketError(QAbstractSocket::SocketError error);
    void socketClosed();
    void timedOut();
    void apply(const SmtpDialogue::Step &step);
    void finish(const QString &message);
    void closeFinished();
    void endSilently();

    std::optional<SmtpDialogue> dialogue_;
    QList<MailNotice> waiting_;
    QTimer replyTimer_;
    int replyTimeoutMs_ = kDefaultReplyTimeoutMs;
};

}  // namespace vantrel
