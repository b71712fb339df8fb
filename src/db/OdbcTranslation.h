#pragma once

// Turns the program's connection strings into ODBC connection strings for
// the drivers installed on this machine.

#include <QMap>
#include <QString>

#include <optional>

namespace vantrel {

// The registered ODBC driver each connection string kind goes to; each
// connection carries its own (DbConnection::Drivers).
struct OdbcDriverNames {
    QString sqlServer = QStringLiteral("FreeTDS");
    QString mySql = QStringLiteral("MariaDB Unicode");
    QString access = QStringLiteral("MDBTools");
    QString sqlite = QStringLiteral("SQLite3");
    QString postgreSql = QStringLiteral("PostgreSQL Unicode");
    QString oracle; // empty: the first registered driver named "Oracle..."
};

// The fields a connection string was built from, each a whole value. When
// a connection has them, what reaches the driver takes its user, password,
// server (or file) and database from here and nothing else from the string:
// a ";" in a password stays in the password, and no field adds a key.
struct LoginFields {
    QString user;
    QString password;
    QString location; // server, "host,port", "host:port", or a file
    QString database;
};

// Raises a DbError (number -2147467259) when the string names no provider
// or driver this machine can serve, or when a field holds what the driver
// cannot take as a value.
QString toOdbcConnectionString(const QString &connectionString, const QString &provider,
                               const QMap<QString, QString> &properties, const QString &user,
                               const QString &password, const std::optional<LoginFields> &login = {},
                               const OdbcDriverNames &names = {});

} // namespace vantrel
