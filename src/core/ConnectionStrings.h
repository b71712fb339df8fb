#pragma once

#include <QString>
#include <QStringList>

namespace vantrel {

class DbConnection;

// The profile panel's fields as ConfigureConnection reads them.
struct ProfileFields {
    QString typeText;
    QString userName;
    QString password;
    QString location;
    QString databaseName;
    QString dbPassword;
};

enum class DatabaseType { None, Sql, Access, MySql, Oracle, SqlExpress, SQLite, PostgreSql, Unrecognised };

// The type list in the order the Database Type box offers it.
QStringList databaseTypeList();

// Upper-cases the text and compares it exactly (no trimming).
DatabaseType recogniseType(const QString &typeText);

// The query run sets no command time-out limit for SQL; the import keeps the
// default there. Both set none for Access.
enum class ConnectionPurpose { QueryRun, Import };

enum class ConfigureOutcome { NoType, Configured, Unrecognised };

struct ConfigureResult {
    ConfigureOutcome outcome = ConfigureOutcome::Unrecognised;
    // A MySql profile disables the Tools button for the rest of the run.
    bool disableTools = false;
};

ConfigureResult ConfigureConnection(DbConnection &connection, const ProfileFields &fields, ConnectionPurpose purpose);

} // namespace vantrel
