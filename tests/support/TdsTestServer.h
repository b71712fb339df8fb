#pragma once

// The project's TDS test server, started on a free port for the test that
// needs it and stopped when the object goes.

#include "ConnectionStrings.h"
#include "ScriptServer.h"

#include <QString>
#include <QStringList>


namespace vantrel::test {

struct TdsServerOptions {
    // The protocol version the server answers ("7.1"); empty: the
    // client's own.
    QString tdsVersion;
    // Further logins as "name:password", and further database names.
    QStringList logins;
    QStringList databases;
    // The name of the server's first database (Database when empty).
    QString database;
};

class TdsTestServer {
public:
    static constexpr const char *User = "sa";
    static constexpr const char *Password = "Secret#1";
    static constexpr const char *Database = "vantrel";

    using Options = TdsServerOptions;

    // Options that only name the first database.
    static Options named(const QString &database)
    {
        Options options;
        options.database = database;
        return options;
    }

    // Starts the server over a fresh SQLite file; setupSql runs first.
    explicit TdsTestServer(const QString &setupSql = {}, const Options &options = {});
    ~TdsTestServer();
    TdsTestServer(const TdsTestServer &) = delete;
    TdsTestServer &operator=(const TdsTestServer &) = delete;

    bool isRunning() const { return port() > 0; }
    int port() const { return server_.port(); }
    // The server's process, for a test that stops it (SIGSTOP) to play a
    // server that no longer answers.
    qint64 processId() const { return server_.processId(); }
    QString databaseFile() const { return databaseFile_; }
    QString database() const { return database_; }
    // What went wrong when it did not start.
    QString failure() const { return failure_; }

    // Fields of a profile of the given type ("SQL", "SQL Express") that
    // reaches the server.
    ProfileFields profile(const QString &type) const;

private:
    ScriptServer server_;
    QString databaseFile_;
    QString database_;
    QString failure_;
};

} // namespace vantrel::test

// Starts a server for this test function; a server that cannot start fails
// the test (it is part of the repository, never missing).
#define VANTREL_START_TDS_SERVER(var, setupSql)                                                       \
    vantrel::test::TdsTestServer var(setupSql);                                                       \
    QVERIFY2(var.isRunning(), qPrintable(var.failure()))
