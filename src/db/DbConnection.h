#pragma once

#include "DbExecutor.h"
#include "DbError.h"
#include "OdbcTranslation.h"
#include "Task.h"

#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace vantrel {

class DbRecordset;
struct ConnectionCore;

// A connection to one database, configured with the program's connection
// strings (see ConnectionStrings.h) and opened on its engine: the SQLite
// library, MariaDB's client library or an ODBC driver (see DbEngine.h).
class DbConnection {
public:
    static constexpr int DefaultCommandTimeout = 30;

    DbConnection();
    ~DbConnection();
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    QString ConnectionString;
    QString Provider;
    int CommandTimeout = DefaultCommandTimeout; // seconds, 0 = no limit
    // Provider properties set before Open ("Jet OLEDB:Database Password").
    QMap<QString, QString> Properties;
    // The profile fields ConnectionString was built from, as whole values:
    // the driver gets them from here (see LoginFields).
    std::optional<LoginFields> Login;
    // The ODBC driver each kind of connection string served over ODBC goes to.
    OdbcDriverNames Drivers;

    // Opens the connection. An empty connectionString uses ConnectionString.
    Task<> Open(QString connectionString = {}, QString user = {}, QString password = {});
    // Runs text and returns a row set for its first result; a result without
    // rows gives a closed row set (State 0).
    Task<std::unique_ptr<DbRecordset>> Execute(QString text);
    int State() const;
    void Close();
    // Raises a clear error when the driver can only read the database, so
    // work that would change it stops before it sends anything.
    void requireWritable() const;

    // Transactions (DbTransaction.cpp): BeginTrans turns autocommit off
    // until CommitTrans or RollbackTrans ends the transaction and turns it
    // back on. Each raises the driver's error when it fails; a failed end
    // leaves autocommit off, and the connection is then only closed.
    Task<> BeginTrans();
    Task<> CommitTrans();
    Task<> RollbackTrans();

    // Called while a statement or the connect blocks; may ask to cancel.
    void setWaitHook(DbWaitHook hook);
    // Cancels whatever statement runs on this connection (any thread).
    void Cancel();

    // What the drivers need to know (shared with the row sets it makes).
    const std::shared_ptr<ConnectionCore> &core() const { return core_; }

private:
    std::shared_ptr<ConnectionCore> core_;
};

} // namespace vantrel
