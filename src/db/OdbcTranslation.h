#pragma once

// Turns the program's connection strings into ODBC connection strings for
// the drivers installed on this machine.

#include <QMap>
#include <QString>

namespace vantrel {

// The registered ODBC driver each connection string kind goes to. The
// program may change them from its settings.
struct OdbcDriverNames {
    QString sqlServer = QStringLiteral("FreeTDS");
    QString mySql = QStringLiteral("MariaDB Unicode");
    QString access = QStringLiteral("MDBTools");
    QString sqlite = QStringLiteral("SQLite3");
    QString oracle; // empty: the first registered driver named "Oracle..."
};
void setOdbcDriverNames(const OdbcDriverNames &names);
const OdbcDriverNames &odbcDriverNames();

// Raises a DbError (number -2147467259) when the string names no provider
// or driver this machine can serve.
QString toOdbcConnectionString(const QString &connectionString, const QString &provider,
                               const QMap<QString, QString> &properties, const QString &user,
                               const QString &password);

} // namespace vantrel
