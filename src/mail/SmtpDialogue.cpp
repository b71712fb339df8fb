/*
 * Runs the client side of one SMTP mail as a state machine that does no network input or output
 * itself. Received bytes gather in a reply buffer; once a reply is complete, its code is compared
 * with the one the current stage expects, and the caller gets back a Step with the next command or
 * a failure message. Sender, recipient and subject go into commands and headers as they are, so
 * mailNoticeProblem() has to pass before a dialogue is built from the notice. Address parsing and
 * message composition keep no state between calls.
 */
#include "SmtpDialogue.h"

#include <utility>

namespace vantrel {

namespace {

bool holdsLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

std::optional<quint16> portNumber(const QString &text)
{
    // Five digits are enough for 65535 and keep toInt() far from overflow; "00025" still gives 25,
    // while "000025" is refused for its length.
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    // toInt() alone would also take a sign or blanks, as in "+25", so each character has to be an
    // ASCII digit.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    const int port = text.toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return static_cast<quint16>(port);
}

}  // namespace

std::optional<MailServerAddress> parseMailServer(const QString &server)
{
    const QString text = server.trimmed();
    MailServerAddress address;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        // For "[::1]:2525" the bracket closes at index 4, so the host is the three characters
        // "::1" and the rest is ":2525".
        address.host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (rest.isEmpty())
            return address;
        if (!rest.startsWith(QLatin1Char(':')))
            return std::nullopt;
        const auto port = portNumber(rest.mid(1));
        if (!port)
            return std::nullopt;
        address.port = *port;
        return address;
    }
    // Just one colon means host:port; "::1" has two and is taken whole as the host. Empty text
    // ends up here as well and gives an empty host, not a failure.
    if (text.count(QLatin1Char(':')) != 1) {
        // No port, or a bare IPv6 address.
        address.host = text;
        return address;
    }
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const auto port = portNumber(text.mid(colon + 1));
    if (!port)
        return std::nullopt;
    address.host = text.left(colon);
    address.port = *port;
    return address;
}

std::optional<QString> mailNoticeProblem(const MailNotice &notice)
{
    if (!parseMailServer(notice.server)) {
        return QStringLiteral("The mail was not sent: the port after the server name in "
                              "\"Email SMTP Server\" must be a number from 1 to 65535.");
    }
    const auto oneLine = [](const QString &value, const QString &label, const QString &what)
        -> std::optional<QString> {
        if (!holdsLineBreak(value))
            return std::nullopt;
        return QStringLiteral("The mail was not sent: \"%1\" holds a line break; %2 must be one "
                              "line.")
            .arg(label, what);
    };
    // The checks run in turn and the first problem is the one reported. The body is not checked,
    // since line breaks belong in it and smtpBodyText() normalises them.
    if (auto problem = oneLine(notice.sender, QStringLiteral("Email From:"), QStringLiteral("an address")))
        return problem;
    if (auto problem = oneLine(notice.recipient, QStringLiteral("Email To:"), QStringLiteral("an address")))
        return problem;
    return oneLine(notice.subject, QStringLiteral("Email Subject"), QStringLiteral("the subject"));
}

int smtpReplyCode(const QString &reply)
{
    const qsizetype space = reply.indexOf(QLatin1Char(' '));
    const QString word = space < 0 ? reply : reply.left(space);
    int code = 0;
    int digits = 0;
    for (const QChar c : word) {
        // Stopping after nine digits keeps the sum inside an int: 999999999 fits, a tenth digit
        // could overflow.
        if (c < QLatin1Char('0') || c > QLatin1Char('9') || digits == 9)
            break;
        code = code * 10 + (c.unicode() - '0');
        ++digits;
    }
    return code;
}

void SmtpReplyBuffer::append(const QByteArray &data)
{
    // Overflow sticks until clear(), so the tail of an oversized reply cannot pass for a reply of
    // its own. Exactly 65536 bytes still fit.
    if (overflowed_ || buffer_.size() + data.size() > kSmtpReplyLimit) {
        overflowed_ = true;
        buffer_.clear();
        return;
    }
    buffer_ += data;
    // Tested on the joined buffer, so a CR and an LF that arrive in separate pieces still complete
    // the reply.
    if (buffer_.endsWith("\r\n"))
        ready_ = true;
}

QString SmtpReplyBuffer::take()
{
    // Decoded whole, so a character split between two pieces stays intact.
    const QString reply = QString::fromUtf8(buffer_);
    clear();
    return reply;
}

void SmtpReplyBuffer::clear()
{
    buffer_.clear();
    ready_ = false;
    overflowed_ = false;
}

QByteArray smtpBodyText(const QByteArray &body)
{
    QByteArray out;
    out.reserve(body.size() + 16);
    // The body's first byte starts a line too, so ".a\n.b" becomes "..a\r\n..b".
    bool lineStart = true;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            // CR LF counts as one break; without skipping the LF, "a\r\nb" would gain an empty
            // line.
            if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n')
                ++i;
            lineStart = true;
            continue;
        }
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = false;
    }
    return out;
}

QByteArray composeMailMessage(const MailNotice &notice)
{
    QString head;
    head += QStringLiteral("From: <") + notice.sender + QStringLiteral(">\r\n");
    head += QStringLiteral("To: ") + notice.recipient + QStringLiteral("\r\n");
    head += QStringLiteral("Subject: ") + notice.subject + QStringLiteral("\r\n");
    head += QStringLiteral("X-Mailer: Corvane v1.1\r\n");
    head += QStringLiteral("Mime-Version: 1.0\r\n");
    head += QStringLiteral("Content-Type: text/") + QStringLiteral("plain;") + QLatin1Char('\t') +
            QStringLiteral("charset=us-ascii\r\n");
    // The empty line ends the headers and is needed even when the body is empty.
    head += QStringLiteral("\r\n");
    return head.toUtf8() + smtpBodyText(notice.body.toUtf8());
}

SmtpDialogue::SmtpDialogue(MailNotice notice, QString localHostName)
    : notice_(std::move(notice)), localHostName_(std::move(localHostName))
{
}

QByteArray SmtpDialogue::line(const QString &text)
{
    return text.toUtf8() + "\r\n";
}

SmtpDialogue::Step SmtpDialogue::dataArrived(const QByteArray &data)
{
    // Data that comes after the end, such as the answer to QUIT, yields an empty Step and is not
    // collected.
    if (finished())
        return {};
    replies_.append(data);
    if (replies_.overflowed()) {
        // Set here without fail(), because there is no complete reply to quote under a heading.
        stage_ = Stage::Finished;
        Step step;
        step.message = kReplyTooLong;
        step.close = true;
        return step;
    }
    if (!replies_.ready())
        return {};
    return answer(replies_.take());
}

SmtpDialogue::Step SmtpDialogue::fail(const QString &heading, const QString &reply)
{
    // Set before returning so that later data is ignored; a failed dialogue closes without sending
    // QUIT.
    stage_ = Stage::Finished;
    Step step;
    step.message = heading + QStringLiteral("\r\n") + reply;
    step.close = true;
    return step;
}

// The stage names what the awaited reply answers: each case checks that reply, queues the next
// command and moves on by one stage.
SmtpDialogue::Step SmtpDialogue::answer(const QString &reply)
{
    const int code = smtpReplyCode(reply);
    Step step;
    switch (stage_) {
    case Stage::Greeting:
        if (code != 220)
            return fail(kGreetingFailed, reply);
        step.writes << line(QStringLiteral("HELO ") + localHostName_);
        stage_ = Stage::Helo;
        break;
    case Stage::Helo:
        if (code != 250)
            return fail(kServerError, reply);
        step.writes << line(QStringLiteral("MAIL FROM:<") + notice_.sender + QLatin1Char('>'));
        stage_ = Stage::MailFrom;
        break;
    case Stage::MailFrom:
        if (code != 250)
            return fail(kServerError, reply);
        step.writes << line(QStringLiteral("RCPT TO:<") + notice_.recipient + QLatin1Char('>'));
        stage_ = Stage::RcptTo;
        break;
    case Stage::RcptTo:
        if (code != 250)
            return fail(kServerError, reply);
        step.writes << line(QStringLiteral("DATA"));
        stage_ = Stage::Data;
        break;
    case Stage::Data:
        if (code != 354)
            return fail(kServerError, reply);
        // The terminator's leading CR LF ends the body's last line, which composeMailMessage()
        // leaves open.
        step.writes << composeMailMessage(notice_) << kSmtpMessageTerminator;
        stage_ = Stage::Message;
        break;
    case Stage::Message:
        if (code != 250)
            return fail(kServerError, reply);
        // The mail is accepted; QUIT's answer is not waited for.
        step.writes << line(QStringLiteral("QUIT"));
        // Success shows as a close with an empty message, while each failure carries a text.
        step.close = true;
        stage_ = Stage::Finished;
        break;
    case Stage::Finished:
        break;
    }
    return step;
}

}  // namespace vantrel
