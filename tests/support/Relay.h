#pragma once

// A TCP relay in front of a shared test server: a test stops the relay's
// process to play a server that stopped answering, without stopping the
// server that other tests use at the same time.

#include "ConnectionStrings.h"
#include "ScriptServer.h"
#include "TestServices.h"

#include <QString>

namespace vantrel::test {

class Relay {
public:
    Relay(const QString &host, int port);
    bool isRunning() const { return failure_.isEmpty(); }
    const QString &failure() const { return failure_; }
    int port() const { return server_.port(); }
    qint64 processId() const { return server_.processId(); }
    // Whole megabytes relayed so far, both ways together.
    int megabytesRelayed() const;
    // Connections the system has accepted for the relay that it has not
    // taken yet (while it is stopped, they wait there).
    int waitingConnections() const;
    // How many relayed connections have ended (both sides closed).
    int closedConnections() const;

private:
    ScriptServer server_;
    QString failure_;
    QString log_;
};

// Fields of a MySql profile that reaches the server through the relay, on
// database when one is given.
ProfileFields mySqlProfileThrough(const ServerLogin &server, const Relay &relay, const QString &database = {});

} // namespace vantrel::test

// Starts a relay in front of the server for the test, which fails when the
// relay does not start.
#define VANTREL_START_RELAY(var, server)                                                               \
    vantrel::test::Relay var((server).host, (server).port);                                           \
    QVERIFY2(var.isRunning(), qPrintable(var.failure()))
