#pragma once

// A real SMTP server (aiosmtpd) on a free port of 127.0.0.1 for the test
// that needs it, stopped when the object goes. It keeps every mail it
// accepts.

#include "ScriptServer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>


namespace vantrel::test {

class SmtpSink {
public:
    struct Mail {
        QString mailFrom;
        QStringList recipients;
        QString helo;
        QByteArray content;  // as the recipient gets it
    };

    SmtpSink();
    SmtpSink(const SmtpSink &) = delete;
    SmtpSink &operator=(const SmtpSink &) = delete;

    bool isRunning() const { return port() > 0; }
    // Why it is not running.
    QString failure() const { return failure_; }
    // True when it could not start because aiosmtpd is not installed.
    bool missing() const { return missing_; }

    int port() const { return server_.port(); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

    // The mails accepted so far, in order.
    QList<Mail> mails() const;

private:
    ScriptServer server_;
    QString folder_;
    QString failure_;
    bool missing_ = false;
};

}  // namespace vantrel::test

// Starts the server for this test function. Without aiosmtpd the test fails
// when CI=true and is skipped otherwise, saying why.
#define VANTREL_START_SMTP_SINK(var)                                                               \
    vantrel::test::SmtpSink var;                                                                   \
    if (var.missing()) {                                                                           \
        if (qgetenv("CI") == "true")                                                               \
            QFAIL(qPrintable(var.failure()));                                                      \
        QSKIP(qPrintable(var.failure()));                                                          \
    }                                                                                              \
    QVERIFY2(var.isRunning(), qPrintable(var.failure()))
