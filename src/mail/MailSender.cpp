#include "MailSender.h"

#include "Dialogs.h"
#include "WorkRegistry.h"

#include <QHostInfo>
#include <QTcpSocket>

#include <utility>

namespace vantrel {

MailSender::MailSender(Dialogs &dialogs, QObject *parent)
    : QObject(parent), Winsock1(new QTcpSocket(this)), dialogs_(dialogs)
{
    Winsock1->setObjectName(QStringLiteral("Winsock1"));
    replyTimer_.setSingleShot(true);
    connect(&replyTimer_, &QTimer::timeout, this, &MailSender::timedOut);
    connect(Winsock1, &QTcpSocket::readyRead, this, &MailSender::dataArrived);
    connect(Winsock1, &QTcpSocket::errorOccurred, this, &MailSender::socketError);
    connect(Winsock1, &QTcpSocket::disconnected, this, &MailSender::socketClosed);
}

MailSender::~MailSender()
{
    // A failure message still on screen goes with the sender.
    WorkRegistry::instance().abandonAll(this);
    replyTimer_.stop();
    Winsock1->disconnect(this);
    Winsock1->abort();
}

void MailSender::send(const MailNotice &notice)
{
    if (const auto problem = mailNoticeProblem(notice)) {
        tellUser(dialogs_, *problem);
        return;
    }
    waiting_.append(notice);
    startNext();
}

Task<> MailSender::sendFromWork(MailNotice notice)
{
    if (const auto problem = mailNoticeProblem(notice)) {
        co_await dialogs_.message(*problem);
        co_return;
    }
    waiting_.append(notice);
    startNext();
}

bool MailSender::isIdle() const
{
    return !dialogue_ && waiting_.isEmpty() &&
           Winsock1->state() == QAbstractSocket::UnconnectedState;
}

void MailSender::startNext()
{
    if (dialogue_ || waiting_.isEmpty() || Winsock1->state() != QAbstractSocket::UnconnectedState)
        return;
    const MailNotice notice = waiting_.takeFirst();
    const MailServerAddress address = *parseMailServer(notice.server);
    // Each connection starts with an empty reply buffer (the dialogue's own).
    dialogue_.emplace(notice, QHostInfo::localHostName());
    replyTimer_.start(replyTimeoutMs_);
    Winsock1->connectToHost(address.host, address.port);
}

void MailSender::scheduleNext()
{
    if (!waiting_.isEmpty())
        QMetaObject::invokeMethod(this, &MailSender::startNext, Qt::QueuedConnection);
}

void MailSender::dataArrived()
{
    const QByteArray data = Winsock1->readAll();
    if (!dialogue_ || dialogue_->finished())
        return;  // nothing awaits it; the next connection starts afresh
    apply(dialogue_->dataArrived(data));
}

void MailSender::apply(const SmtpDialogue::Step &step)
{
    for (const QByteArray &piece : step.writes)
        Winsock1->write(piece);
    if (dialogue_->finished()) {
        if (step.close)
            finish(step.message);
        return;
    }
    if (!step.writes.isEmpty())
        replyTimer_.start(replyTimeoutMs_);  // the next reply has its own time
}

void MailSender::finish(const QString &message)
{
    replyTimer_.stop();
    dialogue_->stop();
    if (message.isEmpty()) {
        closeFinished();
        return;
    }
    // While the message is on screen other events run; the finished
    // dialogue ignores them and no new one starts until the socket is
    // closed once the user has read it.
    runAsWorkOfItsOwn(this, QStringLiteral("Mail"), {Claim::Mail}, [this, message]() -> Task<> {
        co_await dialogs_.message(message);
        closeFinished();
    });
}

void MailSender::closeFinished()
{
    CloseMailSocket();
    dialogue_.reset();
    scheduleNext();
}

void MailSender::endSilently()
{
    replyTimer_.stop();
    dialogue_.reset();
    scheduleNext();
}

void MailSender::CloseMailSocket()
{
    // Pending writes (QUIT) still go out before the connection closes.
    Winsock1->close();
    // A connection that was still being made reports no disconnection.
    if (dialogue_ && !dialogue_->finished() &&
        Winsock1->state() == QAbstractSocket::UnconnectedState)
        endSilently();
}

void MailSender::socketError(QAbstractSocket::SocketError)
{
    // A reply that arrived with the error is still answered first.
    if (Winsock1->bytesAvailable() > 0)
        dataArrived();
    CloseMailSocket();
    if (dialogue_ && !dialogue_->finished())
        endSilently();
}

void MailSender::socketClosed()
{
    if (Winsock1->bytesAvailable() > 0)
        dataArrived();
    if (dialogue_ && !dialogue_->finished())
        endSilently();
    else
        scheduleNext();
}

void MailSender::timedOut()
{
    if (dialogue_ && !dialogue_->finished())
        finish(kNoAnswer);
}

void MailSender::discard()
{
    replyTimer_.stop();
    dialogue_.reset();
    Winsock1->abort();
    const QList<MailNotice> lost = std::exchange(waiting_, {});
    for (const MailNotice &notice : lost) {
        tellUser(dialogs_, QStringLiteral("The mail \"%1\" was not sent: the Mail Setup window was "
                                          "closed while the mail waited for an earlier one.")
                               .arg(notice.subject));
    }
}

}  // namespace vantrel
