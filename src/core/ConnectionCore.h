#pragma once

// What a connection and the row sets made from it share.

#include "BlockingCall.h"
#include "Odbc.h"

#include <functional>
#include <mutex>

namespace vantrel {

struct ConnectionCore {
    ~ConnectionCore() { disconnect(); }

    odbc::Handle connection;
    bool connected = false;
    int commandTimeout = 30;
    DbWaitHook waitHook;
    QString identifierQuote = QStringLiteral("\"");
    // The SQLite driver refuses texts of several statements: the layer
    // sends them one at a time.
    bool oneStatementPerCall = false;

    // Runs a call that may block on the statement (execute, first fetch)
    // under the wait hook and the command time-out. Raises the time-out
    // error, or a cancelled error when the hook asked for a cancel.
    SQLRETURN runStatement(SQLHSTMT statement, const std::function<SQLRETURN()> &call);

    // Cancels the statement that runs now, if any (any thread).
    void cancelRunning();

    odbc::Handle newStatement();
    void disconnect();

private:
    std::mutex runningMutex_;
    SQLHSTMT running_ = SQL_NULL_HANDLE;
};

} // namespace vantrel
