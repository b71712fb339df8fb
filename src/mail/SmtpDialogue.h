#pragma once

// The rules of the notice mail's SMTP dialogue, without a socket or a window:
// collecting replies, their codes, the message text and the order of the
// commands. MailSender drives it from a real socket.

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <optional>

namespace vantrel {

// What one notice mail is sent with, taken from the mail setup window when
// the mail is asked for.
struct MailNotice {
    QString server;     // host, or host:port
    QString sender;     // MAIL FROM and the From header
    QString recipient;  // RCPT TO and the To header
    QString subject;
    QString body;
};

// The port plain SMTP uses when the server field names none.
inline constexpr quint16 kSmtpPort = 25;

struct MailServerAddress {
    QString host;
    quint16 port = kSmtpPort;
};

// "host" connects to port 25, "host:port" to that port; "[v6]:port" and a
// bare IPv6 address work too. Blanks around the text are ignored. Nothing
// when a port is given but is not a number from 1 to 65535.
std::optional<MailServerAddress> parseMailServer(const QString &server);

// Why the notice cannot be sent as it stands, or nothing. Sender, recipient
// and subject end up inside commands and header lines, so a line break in
// them would add commands or headers of its own: such a value is refused
// before anything is sent. A server field with a bad port is refused too.
std::optional<QString> mailNoticeProblem(const MailNotice &notice);

// The reply code of a reply: the number at the start of its first
// space-separated word ("250-ok" gives 250, "220\r\n" gives 220), 0 when
// that word does not start with a digit.
int smtpReplyCode(const QString &reply);

// Collects what the server sends until it ends with CR LF: then a reply is
// ready and take() hands it over whole, as received.
// A reply may hold up to kSmtpReplyLimit bytes: a server that sends more
// without ending its reply overflows the buffer instead of filling memory.
inline constexpr qsizetype kSmtpReplyLimit = 64 * 1024;

class SmtpReplyBuffer {
public:
    void append(const QByteArray &data);
    bool ready() const { return ready_; }
    // More than kSmtpReplyLimit bytes arrived for one reply; what arrived is dropped.
    bool overflowed() const { return overflowed_; }
    QString take();
    void clear();

private:
    QByteArray buffer_;
    bool ready_ = false;
    bool overflowed_ = false;
};

// The body as it goes over the wire. Lines end in CR LF there, so a lone
// CR or LF becomes CR LF (the recipient sees the same lines), and every line
// that begins with "." gets a second dot, which the server takes off again:
// no line of the body can end the mail early.
QByteArray smtpBodyText(const QByteArray &body);

// The mail as sent after DATA: the header lines, an empty line and the body
// (see smtpBodyText). No line break follows the body; the
// terminator "\r\n.\r\n" is sent on its own.
QByteArray composeMailMessage(const MailNotice &notice);

inline const QByteArray kSmtpMessageTerminator = QByteArrayLiteral("\r\n.\r\n");

// The headings of the two failure messages.
inline const QString kGreetingFailed = QStringLiteral("Server returned the following error:");
inline const QString kServerError = QStringLiteral("Error from Server:");
// What the user reads when a reply overflows the buffer.
inline const QString kReplyTooLong =
    QStringLiteral("The mail server sent a reply longer than 64 KiB; the mail was not sent.");

// One dialogue with the server, from the greeting to QUIT. It is fed with
// what arrives and answers with what to write, whether to close the
// connection and what to tell the user.
//
//   greeting 220 -> HELO <local host> -> 250 -> MAIL FROM:<sender> -> 250
//   -> RCPT TO:<recipient> -> 250 -> DATA -> 354 -> message, terminator
//   -> 250 -> QUIT, close without waiting for the answer.
//
// A reply with another code ends it: the user sees the heading, CR LF and
// the reply as received, and the connection is closed.
class SmtpDialogue {
public:
    enum class Stage { Greeting, Helo, MailFrom, RcptTo, Data, Message, Finished };

    struct Step {
        QByteArrayList writes;  // pieces to send, in order
        QString message;        // for the user; empty when there is nothing to say
        bool close = false;     // close the connection after the writes
    };

    SmtpDialogue(MailNotice notice, QString localHostName);

    // Collects data; once a whole reply is there it is taken and answered.
    Step dataArrived(const QByteArray &data);

    // Ends the dialogue where it stands; nothing more is answered.
    void stop() { stage_ = Stage::Finished; }

    Stage stage() const { return stage_; }
    bool finished() const { return stage_ == Stage::Finished; }

private:
    Step answer(const QString &reply);
    Step fail(const QString &heading, const QString &reply);
    static QByteArray line(const QString &text);

    MailNotice notice_;
    QString localHostName_;
    SmtpReplyBuffer replies_;
    Stage stage_ = Stage::Greeting;
};

}  // namespace vantrel
