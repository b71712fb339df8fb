// The rules of the notice mail without a socket: reply codes, when a reply
// is complete, the server field, refused values and the text on the wire.

#include "SmtpDialogue.h"
#include "TestEnvironment.h"

using namespace vantrel;

// The refusedNotices table has a column of this type, and QTest stores column values through Qt's
// meta-type system. The macro must stand outside any namespace, hence the qualified name.
Q_DECLARE_METATYPE(vantrel::MailNotice)

class SmtpRulesTest : public QObject {
    Q_OBJECT

private slots:
    // The code is the run of digits at the very start of the text: "354abc" gives 354, while "
    // 250" gives 0 because a blank comes first. With several lines the first one decides, so
    // "250-a" followed by "251 b" gives 250.
    void replyCode_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("code");
        QTest::newRow("one line") << "250 ok\r\n" << 250;
        QTest::newRow("continuation mark") << "250-ok\r\n" << 250;
        QTest::newRow("code alone") << "220\r\n" << 220;
        QTest::newRow("no digit first") << "ok 250\r\n" << 0;
        QTest::newRow("blank first") << " 250 ok\r\n" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("digits then letters") << "354abc go\r\n" << 354;
        QTest::newRow("several lines") << "250-a\r\n251 b\r\n" << 250;
    }
    void replyCode()
    {
        QFETCH(QString, reply);
        QFETCH(int, code);
        QCOMPARE(smtpReplyCode(reply), code);
    }

    // A reply is complete only when what arrived so far ends in CR LF, and it
    // is handed over whole, as received, then the buffer starts afresh.
    void replyBufferTakesWholeReplies()
    {
        SmtpReplyBuffer buffer;
        buffer.append("250 fir");
        QVERIFY(!buffer.ready());
        // A CR alone does not complete a reply; its LF may still be on the way in the next piece.
        buffer.append("st\r");
        QVERIFY(!buffer.ready());
        buffer.append("\n");
        QVERIFY(buffer.ready());
        buffer.append("250-more\r\n250 x");  // ready stays set until taken
        QVERIFY(buffer.ready());
        QCOMPARE(buffer.take(), QStringLiteral("250 first\r\n250-more\r\n250 x"));
        // Taking the text also clears the ready mark, so the next piece has to earn it again with
        // its own CR LF.
        QVERIFY(!buffer.ready());
        buffer.append("\xc3");  // a UTF-8 character split between two pieces
        buffer.append("\xa9 done\r\n");
        // The bytes C3 and A9 together are the one character U+00E9. Decoding each piece on
        // arrival would spoil both halves, so the pieces must be joined as bytes before they
        // become text.
        QCOMPARE(buffer.take(), QStringLiteral("\u00e9 done\r\n"));
    }

    // Without a port the result is 25. A text with several colons and no brackets is a bare IPv6
    // address, so "::1" does not mean port 1; brackets are needed to add a port to one. Ports run
    // from 1 to 65535. In the rows marked false, host and port are only fillers.
    void mailServer_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("bare host") << "mail.example.org" << true << "mail.example.org" << 25;
        QTest::newRow("host and port") << "mail.example.org:2525" << true << "mail.example.org" << 2525;
        QTest::newRow("blanks") << "  relay:587 " << true << "relay" << 587;
        // An empty field is not an error here: it parses to an empty host with the default port.
        QTest::newRow("empty") << "" << true << "" << 25;
        QTest::newRow("bare IPv6") << "::1" << true << "::1" << 25;
        QTest::newRow("IPv6 and port") << "[::1]:2525" << true << "::1" << 2525;
        QTest::newRow("IPv6 no port") << "[::1]" << true << "::1" << 25;
        QTest::newRow("port not a number") << "relay:smtp" << false << "" << 0;
        QTest::newRow("port empty") << "relay:" << false << "" << 0;
        QTest::newRow("port zero") << "relay:0" << false << "" << 0;
        QTest::newRow("port too big") << "relay:65536" << false << "" << 0;
        // An opening bracket without its partner is refused and does not fall back to the bare
        // IPv6 reading.
        QTest::newRow("unclosed bracket") << "[::1:25" << false << "" << 0;
    }
    void mailServer()
    {
        QFETCH(QString, server);
        QFETCH(bool, valid);
        QFETCH(QString, host);
        QFETCH(int, port);
        const auto address = parseMailServer(server);
        QCOMPARE(address.has_value(), valid);
        // A refused field yields an empty optional, so host and port may be read only for valid
        // rows.
        if (valid) {
            QCOMPARE(address->host, host);
            QCOMPARE(int(address->port), port);
        }
    }

    // Values that go into commands and header lines must be single lines;
    // the body may hold line breaks.
    void refusedNotices_data()
    {
        QTest::addColumn<MailNotice>("notice");
        QTest::addColumn<QString>("problem");
        // The members are server, sender, recipient, subject and body, in that order. The body
        // holds a CR LF on purpose: the "good" row shows that this is no problem there.
        const MailNotice good{"relay:2525", "watch@example.org", "dba@example.org", "Sql Locks",
                              "Sql Locks\r\nsecond line"};
        QTest::newRow("good") << good << QString();
        // Each bad row starts again from the good notice and spoils one member, so the expected
        // message can only come from that member.
        MailNotice n = good;
        // Placed unchanged into "MAIL FROM:<...>", this value would close the bracket, end the
        // command and form a second RCPT TO line.
        n.sender = "watch@example.org>\r\nRCPT TO:<victim@example.org";
        QTest::newRow("CR LF in sender") << n
            << "The mail was not sent: \"Email From:\" holds a line break; an address must be one line.";
        n = good;
        // A lone LF counts as a line break just as CR LF does; the subject row below shows the
        // same for a lone CR.
        n.recipient = "dba@example.org\nBcc: other@example.org";
        QTest::newRow("LF in recipient") << n
            << "The mail was not sent: \"Email To:\" holds a line break; an address must be one line.";
        n = good;
        n.subject = "Sql Locks\rX-Other: 1";
        QTest::newRow("CR in subject") << n
            << "The mail was not sent: \"Email Subject\" holds a line break; the subject must be one line.";
        n = good;
        // The port must be a number as a whole: "25x" is refused, not read as 25 the way a reply
        // code would be.
        n.server = "relay:25x";
        QTest::newRow("bad port") << n
            << "The mail was not sent: the port after the server name in \"Email SMTP Server\" must be a number from 1 to 65535.";
    }
    void refusedNotices()
    {
        QFETCH(MailNotice, notice);
        QFETCH(QString, problem);
        // No problem is an empty optional, which becomes the empty text that the "good" row
        // expects.
        QCOMPARE(mailNoticeProblem(notice).value_or(QString()), problem);
    }

    // A line holding only a dot ends the mail in SMTP, so each body line that starts with a dot
    // gets one more, which the receiver takes off again. Line breaks are brought to CR LF as well.
    void bodyOnTheWire_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("word") << QByteArray("Sql Locks") << QByteArray("Sql Locks");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("leading dot") << QByteArray(".hidden") << QByteArray("..hidden");
        QTest::newRow("lone dot line") << QByteArray("a\r\n.\r\nb") << QByteArray("a\r\n..\r\nb");
        QTest::newRow("dots inside lines stay") << QByteArray("a.b\r\nc.") << QByteArray("a.b\r\nc.");
        QTest::newRow("two dots") << QByteArray("..x") << QByteArray("...x");
        // Both steps work together: the lone LF becomes CR LF, which puts ".b" at a line start and
        // so doubles its dot; the lone CR becomes CR LF too.
        QTest::newRow("lone LF and CR") << QByteArray("a\n.b\rc") << QByteArray("a\r\n..b\r\nc");
        // The dialogue sends CR LF, dot, CR LF after the body. If this last dot stayed single, the
        // mail would end at it, one line too early.
        QTest::newRow("ends in dot line") << QByteArray("end\r\n.") << QByteArray("end\r\n..");
    }
    void bodyOnTheWire()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, wire);
        QCOMPARE(smtpBodyText(body), wire);
    }

    // The sender stands in angle brackets and the recipient does not. The empty line parts header
    // from body, and no line break follows the body because the end mark brings its own.
    void messageText()
    {
        const MailNotice notice{"relay", "watch@example.org", "dba@example.org", "Sql Locks",
                                "Sql Locks"};
        QCOMPARE(composeMailMessage(notice),
                 QByteArray("From: <watch@example.org>\r\n"
                            "To: dba@example.org\r\n"
                            "Subject: Sql Locks\r\n"
                            "X-Mailer: Corvane v1.1\r\n"
                            "Mime-Version: 1.0\r\n"
                            "Content-Type: text/plain;\tcharset=us-ascii\r\n"
                            "\r\n"
                            "Sql Locks"));
    }

    // The whole dialogue as the state machine answers it, reply by reply.
    void dialogueInOrder()
    {
        const MailNotice notice{"relay", "a@x", "b@y", "S", "B"};
        SmtpDialogue dialogue(notice, QStringLiteral("workstation"));
        // Feeds one reply and checks all that the dialogue answers to it. The order of the calls
        // below matters, since each reply moves the same dialogue one state on.
        const auto expect = [&](const QByteArray &reply, QByteArrayList writes, bool close) {
            const SmtpDialogue::Step step = dialogue.dataArrived(reply);
            QCOMPARE(step.writes, writes);
            QCOMPARE(step.close, close);
            QCOMPARE(step.message, QString());
        };
        expect("220 hello\r\n", {"HELO workstation\r\n"}, false);
        expect("250 hi\r\n", {"MAIL FROM:<a@x>\r\n"}, false);
        expect("250 ok\r\n", {"RCPT TO:<b@y>\r\n"}, false);
        expect("250 ok\r\n", {"DATA\r\n"}, false);
        // Reply 354 yields two writes: the message, then the mark that ends it.
        expect("354 go\r\n", {composeMailMessage(notice), "\r\n.\r\n"}, false);
        // Sending the text is not yet success; the server must still accept the mail with a 250.
        QVERIFY(!dialogue.finished());
        // The mail is accepted, so the dialogue asks to close together with QUIT and does not wait
        // for the 221; a reply that still comes is answered with nothing.
        expect("250 queued\r\n", {"QUIT\r\n"}, true);
        QVERIFY(dialogue.finished());
        QCOMPARE(dialogue.dataArrived("221 bye\r\n").writes, QByteArrayList());
    }

    // In each row the last reply is the one that ends the dialogue, and the ones before it lead to
    // the state under test. A failed greeting has its own opening words; later refusals share
    // "Error from Server:".
    void dialogueFailures_data()
    {
        QTest::addColumn<QByteArrayList>("replies");
        QTest::addColumn<QString>("message");
        QTest::newRow("greeting 554") << QByteArrayList{"554 no service\r\n"}
                                      << "Server returned the following error:\r\n554 no service\r\n";
        QTest::newRow("HELO refused") << QByteArrayList{"220 a\r\n", "501 bad\r\n"}
                                      << "Error from Server:\r\n501 bad\r\n";
        QTest::newRow("MAIL FROM refused") << QByteArrayList{"220 a\r\n", "250 b\r\n", "553 no\r\n"}
                                           << "Error from Server:\r\n553 no\r\n";
        // After DATA even a 250 is a failure, because only 354 invites the text.
        QTest::newRow("DATA needs 354") << QByteArrayList{"220 a\r\n", "250 b\r\n", "250 c\r\n", "250 d\r\n", "250 e\r\n"}
                                        << "Error from Server:\r\n250 e\r\n";
        QTest::newRow("mail refused") << QByteArrayList{"220 a\r\n", "250 b\r\n", "250 c\r\n", "250 d\r\n", "354 e\r\n", "552 too big\r\n"}
                                      << "Error from Server:\r\n552 too big\r\n";
        QTest::newRow("greeting without code") << QByteArrayList{"hello\r\n"}
                                               << "Server returned the following error:\r\nhello\r\n";
        // A reply may not grow without end: over 64 KiB ends the dialogue.
        QTest::newRow("endless greeting") << QByteArrayList{QByteArray(40000, 'x'), QByteArray(40000, 'x')}
                                          << kReplyTooLong;
        // This reply is complete and its code would be the right one, but its size alone ends the
        // dialogue.
        QTest::newRow("reply over 64 KiB at once")
            << QByteArrayList{"220 a\r\n", "250-" + QByteArray(kSmtpReplyLimit, 'y') + "\r\n250 b\r\n"}
            << kReplyTooLong;
        // "501 " and CR LF take 6 bytes, so the reply is exactly as long as the limit. It is still
        // handled as an ordinary refusal; only more than the limit is too long.
        QTest::newRow("reply of just 64 KiB")
            << QByteArrayList{"220 a\r\n", "501 " + QByteArray(kSmtpReplyLimit - 6, 'z') + "\r\n"}
            << "Error from Server:\r\n501 " + QString(kSmtpReplyLimit - 6, QLatin1Char('z')) + "\r\n";
    }
    void dialogueFailures()
    {
        QFETCH(QByteArrayList, replies);
        QFETCH(QString, message);
        SmtpDialogue dialogue(MailNotice{"relay", "a@x", "b@y", "S", "B"}, QStringLiteral("ws"));
        // Keeps the last step only; the checks below are about how the dialogue ended.
        SmtpDialogue::Step step;
        for (const QByteArray &reply : replies)
            step = dialogue.dataArrived(reply);
        QCOMPARE(step.message, message);
        QVERIFY(step.close);
        // After a failure nothing more is written, not even QUIT; the connection is just closed.
        QVERIFY(step.writes.isEmpty());
        QVERIFY(dialogue.finished());
    }
};

VANTREL_TEST_MAIN(SmtpRulesTest)
#include "tst_smtprules.moc"
