/*
 * Runs a Python SMTP server script as a child process and reads back the mails it has stored. The
 * constructor looks for an interpreter that can import aiosmtpd, creates a folder under the test
 * root and hands it to the script; mails() reads the numbered JSON files there afresh at every
 * call. Without such an interpreter no process is started, and missing_ and failure_ tell the
 * caller why.
 */
#include "SmtpSink.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUuid>

namespace vantrel::test {

namespace {

// The Debian package installs aiosmtpd for the system's interpreter, which
// need not be the first python3 on the PATH.
QString interpreterWithAiosmtpd()
{
    for (const QString &candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess probe;
        probe.start(candidate, {QStringLiteral("-c"), QStringLiteral("import aiosmtpd")});
        // A candidate that cannot be started, or takes longer than 20 seconds, fails the wait and
        // the next one is tried.
        if (probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0)
            return candidate;
    }
    return {};
}

}  // namespace

SmtpSink::SmtpSink()
{
    const QString python = interpreterWithAiosmtpd();
    if (python.isEmpty()) {
        missing_ = true;
        failure_ = QStringLiteral("aiosmtpd is not installed (Debian package python3-aiosmtpd; "
                                  "scripts/bootstrap installs it)");
        return;
    }
    // The random part keeps the mails of two sinks in one test run apart, since both number theirs
    // from 1.
    folder_ = QDir(TestEnvironment::root())
                  .filePath(QStringLiteral("smtp-") + QUuid::createUuid().toString(QUuid::Id128));
    QDir().mkpath(folder_);
    failure_ = server_.start(QStringLiteral("SMTP test server"), python,
                             {QStringLiteral(VANTREL_SMTP_SINK_SCRIPT), QStringLiteral("--folder"), folder_},
                             QDir(folder_).filePath(QStringLiteral("server.log")));
}

QList<SmtpSink::Mail> SmtpSink::mails() const
{
    QList<Mail> mails;
    // The first number without a file ends the list, so with mail-1 and mail-2 present the loop
    // stops at 3.
    for (int i = 1;; ++i) {
        QFile file(QDir(folder_).filePath(QStringLiteral("mail-%1.json").arg(i)));
        if (!file.open(QIODevice::ReadOnly))
            break;
        const QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
        Mail mail;
        mail.mailFrom = record.value(QStringLiteral("mail_from")).toString();
        for (const QJsonValue &to : record.value(QStringLiteral("rcpt_tos")).toArray())
            mail.recipients << to.toString();
        mail.helo = record.value(QStringLiteral("helo")).toString();
        // The content travels as base64, as a JSON string cannot carry arbitrary bytes.
        mail.content = QByteArray::fromBase64(record.value(QStringLiteral("content")).toString().toLatin1());
        mails << mail;
    }
    return mails;
}

}  // namespace vantrel::test
