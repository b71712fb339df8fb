// Sending a notice mail as the program does it, over a real socket: to a
// scripted server that plays each case byte for byte, and to a real SMTP
// server; and the mail setup window with its stored fields.

#include "Form12.h"
#include "MailSender.h"
#include "ScriptedSmtpServer.h"
#include "SettingsStore.h"
#include "SmtpSink.h"
#include "TestEnvironment.h"
#include "Twips.h"

#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

using namespace vantrel;
using vantrel::test::ScriptedSmtpServer;
using Script = QList<ScriptedSmtpServer::Action>;

Q_DECLARE_METATYPE(Script)

namespace {

constexpr int kWait = 10000;  // ms a test waits for something that must happen

QByteArray helo()
{
    return "HELO " + QHostInfo::localHostName().toUtf8() + "\r\n";
}

MailNotice notice(const QString &server, const QString &subject = QStringLiteral("Sql Locks"),
                  const QString &body = QStringLiteral("Sql Locks"))
{
    return MailNotice{server, QStringLiteral("watch@example.org"), QStringLiteral("dba@example.org"),
                      subject, body};
}

// What the program sends for a notice that the server takes all the way.
QByteArray fullDialogue(const MailNotice &n)
{
    return helo() + "MAIL FROM:<" + n.sender.toUtf8() + ">\r\nRCPT TO:<" + n.recipient.toUtf8() +
           ">\r\nDATA\r\n" + composeMailMessage(n) + "\r\n.\r\nQUIT\r\n";
}

// Fills the window's fields as the user and the lock watch do.
void fill(Form12 &form, const QString &server, const QString &subject = QStringLiteral("Sql Locks"))
{
    form.Text1->setText(server);
    form.Text2->setText(QStringLiteral("watch@example.org"));
    form.Text5->setText(QStringLiteral("dba@example.org"));
    form.Text4->setText(subject);
    form.Text3->setText(subject);
}

QString stored(const char *key)
{
    return settings().GetSetting(kAppName, QStringLiteral("Mail"), QString::fromLatin1(key),
                                 QStringLiteral("<none>"));
}

}  // namespace

class MailTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        recordingDialogs().clear();
        if (Form12 *form = existingForm12())
            delete form;
    }

    // The designed dialogue, every byte of it, and silence on success. The
    // server never answers QUIT: the connection is closed without waiting
    // for it, long before the reply time-out.
    void sendsTheWholeDialogue()
    {
        Script script = ScriptedSmtpServer::acceptingScript();
        script.removeLast();  // no answer to QUIT
        ScriptedSmtpServer server(script);
        MailSender sender;
        const MailNotice n = notice(server.address());
        sender.send(n);
        QTRY_VERIFY_WITH_TIMEOUT(server.closedByClient(), kWait);
        QCOMPARE(server.received(), fullDialogue(n));
        QTRY_VERIFY_WITH_TIMEOUT(sender.isIdle(), kWait);
        QCOMPARE(recordingDialogs().messages, QStringList());
    }

    // What one connection left behind (half a reply) is not read into the
    // next one's greeting.
    void eachConnectionStartsAfresh()
    {
        using S = ScriptedSmtpServer;
        ScriptedSmtpServer cut({S::send("220 a\r\n"), S::awaitLine(), S::send("250 half"), S::close()});
        ScriptedSmtpServer whole(S::acceptingScript());
        MailSender sender;
        sender.send(notice(cut.address()));
        const MailNotice n = notice(whole.address());
        sender.send(n);
        QTRY_VERIFY_WITH_TIMEOUT(whole.closedByClient(), kWait);
        QCOMPARE(whole.received(), fullDialogue(n));
        QCOMPARE(recordingDialogs().messages, QStringList());
    }

    // CloseMailSocket cuts a dialogue off without a word.
    void closeMailSocketEndsSilently()
    {
        ScriptedSmtpServer server({});  // never answers
        Form12 &form = form12();
        fill(form, server.address());
        SendMail();
        QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), 1, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(form.sender().Winsock1->state(), QAbstractSocket::ConnectedState, kWait);
        form.CloseMailSocket();
        QTRY_VERIFY_WITH_TIMEOUT(server.closedByClient(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(form.sender().isIdle(), kWait);
        QCOMPARE(recordingDialogs().messages, QStringList());
    }

    // Each case: what the server plays, what it must have received when the
    // program closed the connection, and what the user is shown.
    void serverCases_data()
    {
        using S = ScriptedSmtpServer;
        QTest::addColumn<Script>("script");
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QStringList>("messages");

        const QByteArray upToRcpt = helo() + "MAIL FROM:<watch@example.org>\r\nRCPT TO:<dba@example.org>\r\n";

        QTest::newRow("greeting 554")
            << Script{S::send("554 5.3.2 not now\r\n")} << QByteArray()
            << QStringList{"Server returned the following error:\r\n554 5.3.2 not now\r\n"};

        QTest::newRow("550 to RCPT TO, no DATA")
            << Script{S::send("220 a\r\n"), S::awaitLine(), S::send("250 b\r\n"), S::awaitLine(),
                      S::send("250 c\r\n"), S::awaitLine(), S::send("550 5.1.1 no such user\r\n")}
            << upToRcpt << QStringList{"Error from Server:\r\n550 5.1.1 no such user\r\n"};

        // Taken early, the first piece would read as code 55 or 5.
        QTest::newRow("reply in two pieces")
            << Script{S::send("220 a\r\n"), S::awaitLine(), S::send("250 b\r\n"), S::awaitLine(),
                      S::send("250 c\r\n"), S::awaitLine(), S::send("55"), S::pause(300),
                      S::send("0 5.1.1 no such\r\n")}
            << upToRcpt << QStringList{"Error from Server:\r\n550 5.1.1 no such\r\n"};

        // A reply of several lines whose last line comes after a piece
        // ending in CR LF: the first line is taken as the reply to HELO and
        // the last one as the reply to MAIL FROM.
        QTest::newRow("continuation after CR LF")
            << Script{S::send("220 a\r\n"), S::awaitLine(), S::send("250-first line\r\n"),
                      S::pause(300), S::send("250 last line\r\n"), S::awaitLine(), S::awaitLine(),
                      S::send("550 5.1.1 no such user\r\n")}
            << upToRcpt << QStringList{"Error from Server:\r\n550 5.1.1 no such user\r\n"};

        QTest::newRow("server closes mid-dialogue")
            << Script{S::send("220 a\r\n"), S::awaitLine(), S::send("250 b\r\n"), S::awaitLine(),
                      S::close()}
            << helo() + "MAIL FROM:<watch@example.org>\r\n" << QStringList();

        QTest::newRow("closes with half a reply")
            << Script{S::send("220 a\r\n"), S::awaitLine(), S::send("250 b"), S::close()}
            << helo() << QStringList();

        QTest::newRow("never answers")
            << Script{} << QByteArray() << QStringList{MailSender::kNoAnswer};

        QTest::newRow("stops answering after HELO")
            << Script{S::send("220 a\r\n"), S::awaitLine(), S::send("250 b\r\n")}
            << helo() + "MAIL FROM:<watch@example.org>\r\n" << QStringList{MailSender::kNoAnswer};
    }
    void serverCases()
    {
        QFETCH(Script, script);
        QFETCH(QByteArray, received);
        QFETCH(QStringList, messages);
        ScriptedSmtpServer server(script);
        MailSender sender;
        sender.setReplyTimeout(1500);
        sender.send(notice(server.address()));
        QTRY_VERIFY_WITH_TIMEOUT(sender.isIdle(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(server.connectionCount() == 1, kWait);
        QCOMPARE(recordingDialogs().messages, messages);
        QCOMPARE(server.received(), received);
        QCOMPARE(server.connectionCount(), 1);
    }

    // The connection is closed after a failure, and the time-out is the
    // sender's own setting, not 60 s of waiting.
    void timeOutClosesTheConnection()
    {
        ScriptedSmtpServer server({ScriptedSmtpServer::send("220 a\r\n")});
        MailSender sender;
        QCOMPARE(sender.replyTimeout(), 60000);
        sender.setReplyTimeout(300);
        QElapsedTimer clock;
        clock.start();
        sender.send(notice(server.address()));
        QTRY_VERIFY_WITH_TIMEOUT(server.closedByClient(), kWait);
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(recordingDialogs().messages, QStringList{MailSender::kNoAnswer});
        QCOMPARE(server.received(), helo());
    }

    void failureClosesTheConnection()
    {
        ScriptedSmtpServer server({ScriptedSmtpServer::send("421 busy\r\n")});
        MailSender sender;
        sender.send(notice(server.address()));
        QTRY_VERIFY_WITH_TIMEOUT(server.closedByClient(), kWait);
        QCOMPARE(recordingDialogs().messages,
                 QStringList{"Server returned the following error:\r\n421 busy\r\n"});
    }

    // Dot-doubling and line ends on the wire, as the scripted server sees them.
    void bodyLinesWithDotsAreDoubled()
    {
        ScriptedSmtpServer server(ScriptedSmtpServer::acceptingScript());
        MailSender sender;
        const MailNotice n = notice(server.address(), QStringLiteral("Dots"),
                                    QStringLiteral(".first\r\n.\r\nmiddle.\n..last"));
        sender.send(n);
        QTRY_VERIFY_WITH_TIMEOUT(server.closedByClient(), kWait);
        QVERIFY(server.received().contains(
            "\r\n\r\n..first\r\n..\r\nmiddle.\r\n...last\r\n.\r\nQUIT\r\n"));
        QCOMPARE(recordingDialogs().messages, QStringList());
    }

    // A notice asked for while another is being sent goes out after it, on
    // its own connection, with its own subject and body.
    void secondNoticeWaitsForTheFirst()
    {
        using S = ScriptedSmtpServer;
        Script slow = S::acceptingScript();
        slow.insert(0, S::pause(300));  // the first dialogue still runs when the second is asked
        ScriptedSmtpServer server(slow);
        MailSender sender;
        const MailNotice first = notice(server.address(), QStringLiteral("Sql Locks"));
        const MailNotice second = notice(server.address(), QStringLiteral("Sql No Locks"),
                                         QStringLiteral("Sql No Locks"));
        sender.send(first);
        sender.send(second);
        QTRY_VERIFY_WITH_TIMEOUT(server.connectionCount() == 2 && server.closedByClient(1), kWait);
        QCOMPARE(server.received(0), fullDialogue(first));
        QCOMPARE(server.received(1), fullDialogue(second));
        QTRY_VERIFY_WITH_TIMEOUT(sender.isIdle(), kWait);
        QCOMPARE(recordingDialogs().messages, QStringList());
    }

    // A server that cannot be reached ends the attempt without a word, and
    // the next notice still goes out.
    void unreachableServerIsSilent()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 closedPort = probe.serverPort();
        probe.close();
        ScriptedSmtpServer server(ScriptedSmtpServer::acceptingScript());
        MailSender sender;
        sender.send(notice(QStringLiteral("127.0.0.1:%1").arg(closedPort)));
        const MailNotice n = notice(server.address());
        sender.send(n);
        QTRY_VERIFY_WITH_TIMEOUT(server.closedByClient(), kWait);
        QCOMPARE(server.received(), fullDialogue(n));
        QCOMPARE(recordingDialogs().messages, QStringList());
    }

    // A real SMTP server gets the mail with exactly the designed headers and
    // the body unchanged; SendMail makes the hidden window when needed.
    void realServerGetsTheMail()
    {
        VANTREL_START_SMTP_SINK(sink);
        QVERIFY(!existingForm12());
        form12().Text1->setText(sink.address());
        form12().Text2->setText(QStringLiteral("watch@example.org"));
        form12().Text5->setText(QStringLiteral("dba@example.org"));
        // The lock watch sets the body, then the subject, then sends.
        form12().Text4->setText(QStringLiteral(".Sql Locks"));
        form12().Text3->setText(QStringLiteral("Sql Locks"));
        SendMail();
        QVERIFY(!form12().isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(sink.mails().size(), 1, kWait);
        const auto mail = sink.mails().first();
        QCOMPARE(mail.mailFrom, QStringLiteral("watch@example.org"));
        QCOMPARE(mail.recipients, QStringList{QStringLiteral("dba@example.org")});
        QCOMPARE(mail.helo, QHostInfo::localHostName());
        QCOMPARE(mail.content, QByteArray("From: <watch@example.org>\r\n"
                                          "To: dba@example.org\r\n"
                                          "Subject: Sql Locks\r\n"
                                          "X-Mailer: Corvane v1.1\r\n"
                                          "Mime-Version: 1.0\r\n"
                                          "Content-Type: text/plain;\tcharset=us-ascii\r\n"
                                          "\r\n"
                                          ".Sql Locks\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(form12().sender().isIdle(), kWait);
        QCOMPARE(recordingDialogs().messages, QStringList());
    }

    void realServerGetsQueuedNoticesInOrder()
    {
        VANTREL_START_SMTP_SINK(sink);
        Form12 &form = form12();
        fill(form, sink.address(), QStringLiteral("Sql Locks"));
        SendMail();
        fill(form, sink.address(), QStringLiteral("Sql No Locks"));
        SendMail();
        QTRY_COMPARE_WITH_TIMEOUT(sink.mails().size(), 2, kWait);
        QVERIFY(sink.mails()[0].content.contains("Subject: Sql Locks\r\n"));
        QVERIFY(sink.mails()[0].content.endsWith("\r\n\r\nSql Locks\r\n"));
        QVERIFY(sink.mails()[1].content.contains("Subject: Sql No Locks\r\n"));
        QVERIFY(sink.mails()[1].content.endsWith("\r\n\r\nSql No Locks\r\n"));
        QCOMPARE(recordingDialogs().messages, QStringList());
    }

    // A line break in a value that goes into a command or a header line is
    // refused before anything is sent.
    void lineBreaksAreRefused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        QTest::newRow("sender") << "Text2"
            << "The mail was not sent: \"Email From:\" holds a line break; an address must be one line.";
        QTest::newRow("recipient") << "Text5"
            << "The mail was not sent: \"Email To:\" holds a line break; an address must be one line.";
        QTest::newRow("subject") << "Text3"
            << "The mail was not sent: \"Email Subject\" holds a line break; the subject must be one line.";
    }
    void lineBreaksAreRefused()
    {
        QFETCH(QString, field);
        QFETCH(QString, message);
        ScriptedSmtpServer server(ScriptedSmtpServer::acceptingScript());
        Form12 &form = form12();
        fill(form, server.address());
        auto *box = form.findChild<QLineEdit *>(field);
        QVERIFY(box);
        box->setText(box->text() + QStringLiteral(">\r\nRCPT TO:<other@example.org"));
        QVERIFY(box->text().contains(QLatin1Char('\n')));
        SendMail();
        QCOMPARE(recordingDialogs().messages, QStringList{message});
        // Idle: no connection was even asked for.
        QVERIFY(form.sender().isIdle());
        QCOMPARE(form.sender().Winsock1->state(), QAbstractSocket::UnconnectedState);
    }

    void theWindowAsDesigned()
    {
        Form12 &form = form12();
        QCOMPARE(form.objectName(), QStringLiteral("Form12"));
        QCOMPARE(form.windowTitle(), QStringLiteral("Mail Setup"));
        QCOMPARE(form.size(), twipsSize(3495, 2490));
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!form.testAttribute(Qt::WA_QuitOnClose));  // its close box never ends the run
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QList<std::tuple<const char *, const char *, bool>> labels{
            {"Label1", "Email SMTP Server", true}, {"Label2", "Email From:", true},
            {"Label5", "Email To:", true},         {"Label3", "Email Subject", false},
            {"Label4", "Email Message", false}};
        for (const auto &[name, text, visible] : labels) {
            auto *label = form.findChild<QLabel *>(QLatin1String(name));
            QVERIFY2(label, name);
            QCOMPARE(label->text(), QLatin1String(text));
            QCOMPARE(label->isVisible(), visible);
        }
        for (const char *name : {"Text1", "Text2", "Text5"}) {
            auto *box = form.findChild<QLineEdit *>(QLatin1String(name));
            QVERIFY2(box && box->isVisible() && box->text().isEmpty(), name);
        }
        QVERIFY(!form.Text3->isVisible() && !form.Text4->isVisible());
        QCOMPARE(form.Command1->text(), QStringLiteral("OK"));
        QCOMPARE(form.Command2->text(), QStringLiteral("Cancel"));
        QVERIFY(form.Command1->x() < form.Command2->x());
        QVERIFY(form.Command1->y() > form.Text5->y());
        QVERIFY(form.findChild<QTcpSocket *>(QStringLiteral("Winsock1")));
    }

    // OK saves and hides; Cancel reads the stored values back and the
    // window stays open. A new window starts empty and shows the stored
    // values only after Cancel.
    void okAndCancelRoundTrips()
    {
        Form12 &form = form12();
        form.show();
        form.Text1->setText(QStringLiteral("relay.example.org:2525"));
        form.Text2->setText(QStringLiteral("watch@example.org"));
        form.Text5->setText(QStringLiteral("dba@example.org"));
        form.Text3->setText(QStringLiteral("Sql Locks"));
        form.Text4->setText(QStringLiteral("Sql Locks body"));
        QTest::mouseClick(form.Command1, Qt::LeftButton);
        QVERIFY(!form.isVisible());
        QCOMPARE(stored("ServerName"), QStringLiteral("relay.example.org:2525"));
        QCOMPARE(stored("UserName"), QStringLiteral("watch@example.org"));
        QCOMPARE(stored("from"), QStringLiteral("dba@example.org"));
        QCOMPARE(stored("Subject"), QStringLiteral("Sql Locks"));
        QCOMPARE(stored("Body"), QStringLiteral("Sql Locks body"));
        QCOMPARE(form.Text1->text(), QStringLiteral("relay.example.org:2525"));  // kept for the run

        form.show();
        for (QLineEdit *box : {form.Text1, form.Text2, form.Text3, form.Text4, form.Text5})
            box->setText(QStringLiteral("changed"));
        QTest::mouseClick(form.Command2, Qt::LeftButton);
        QVERIFY(form.isVisible());
        QCOMPARE(form.Text1->text(), QStringLiteral("relay.example.org:2525"));
        QCOMPARE(form.Text2->text(), QStringLiteral("watch@example.org"));
        QCOMPARE(form.Text5->text(), QStringLiteral("dba@example.org"));
        QCOMPARE(form.Text3->text(), QStringLiteral("Sql Locks"));
        QCOMPARE(form.Text4->text(), QStringLiteral("Sql Locks body"));

        // The close box discards the window; the next one is new and empty.
        form.close();
        QTRY_VERIFY(!existingForm12());
        Form12 &fresh = form12();
        for (QLineEdit *box : {fresh.Text1, fresh.Text2, fresh.Text3, fresh.Text4, fresh.Text5})
            QVERIFY(box->text().isEmpty());
        QTest::mouseClick(fresh.Command2, Qt::LeftButton);
        QCOMPARE(fresh.Text1->text(), QStringLiteral("relay.example.org:2525"));
        QCOMPARE(fresh.Text5->text(), QStringLiteral("dba@example.org"));
        QCOMPARE(fresh.Text4->text(), QStringLiteral("Sql Locks body"));
        QCOMPARE(recordingDialogs().messages, QStringList());
    }

    // Cancel with nothing stored empties the fields.
    void cancelWithNothingStored()
    {
        settings().DeleteSection(kAppName, QStringLiteral("Mail"));
        Form12 &form = form12();
        fill(form, QStringLiteral("relay"));
        QTest::mouseClick(form.Command2, Qt::LeftButton);
        for (QLineEdit *box : {form.Text1, form.Text2, form.Text3, form.Text4, form.Text5})
            QVERIFY(box->text().isEmpty());
    }

    // Closing the window cuts off the mail being sent without a word; a
    // notice that still waited is reported as not sent.
    void closingTheWindowDropsWaitingNotices()
    {
        ScriptedSmtpServer server({});  // never answers
        Form12 &form = form12();
        fill(form, server.address(), QStringLiteral("Sql Locks"));
        SendMail();
        fill(form, server.address(), QStringLiteral("Sql No Locks"));
        SendMail();
        QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), 1, kWait);
        form.show();
        form.close();
        QTRY_VERIFY_WITH_TIMEOUT(server.closedByClient(), kWait);
        QCOMPARE(recordingDialogs().messages,
                 QStringList{"The mail \"Sql No Locks\" was not sent: the Mail Setup window was "
                             "closed while the mail waited for an earlier one."});
        QTRY_VERIFY(!existingForm12());
        QCOMPARE(server.connectionCount(), 1);
    }
};

VANTREL_TEST_MAIN(MailTest)
#include "tst_mail.moc"
