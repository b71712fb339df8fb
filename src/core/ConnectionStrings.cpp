#include "ConnectionStrings.h"

#include "DbConnection.h"

namespace vantrel {

QStringList databaseTypeList()
{
    return {QStringLiteral("SQL"),        QStringLiteral("Access"),      QStringLiteral("Oracle"),
            QStringLiteral("MySql"),      QStringLiteral("Suggestion"),  QStringLiteral("SQL Express"),
            QStringLiteral("SQLite"),     QStringLiteral("PostgreSQL")};
}

DatabaseType recogniseType(const QString &typeText)
{
    if (typeText.isEmpty())
        return DatabaseType::None;
    const QString upper = typeText.toUpper();
    if (upper == QLatin1String("SQL"))
        return DatabaseType::Sql;
    if (upper == QLatin1String("ACCESS"))
        return DatabaseType::Access;
    if (upper == QLatin1String("MYSQL"))
        return DatabaseType::MySql;
    if (upper == QLatin1String("ORACLE"))
        return DatabaseType::Oracle;
    if (upper == QLatin1String("SQL EXPRESS"))
        return DatabaseType::SqlExpress;
    if (upper == QLatin1String("SQLITE"))
        return DatabaseType::SQLite;
    if (upper == QLatin1String("POSTGRESQL"))
        return DatabaseType::PostgreSql;
    return DatabaseType::Unrecognised;
}

ConfigureResult ConfigureConnection(DbConnection &connection, const ProfileFields &f, ConnectionPurpose purpose)
{
    ConfigureResult result;
    result.outcome = ConfigureOutcome::Configured;
    const DatabaseType type = recogniseType(f.typeText);
    switch (type) {
    case DatabaseType::None:
        result.outcome = ConfigureOutcome::NoType;
        break;
    case DatabaseType::Unrecognised:
        result.outcome = ConfigureOutcome::Unrecognised;
        break;
    case DatabaseType::Sql:
        if (purpose == ConnectionPurpose::QueryRun)
            connection.CommandTimeout = 0;
        connection.ConnectionString = QStringLiteral("Provider=SQLOLEDB.1;User ID=") + f.userName +
                                      QStringLiteral(";pwd=") + f.password + QStringLiteral(";Initial Catalog=") +
                                      f.databaseName + QStringLiteral(";Data Source=") + f.location;
        break;
    case DatabaseType::Access:
        connection.CommandTimeout = 0;
        connection.Provider = QStringLiteral("Microsoft.Jet.OLEDB.4.0");
        connection.ConnectionString = QStringLiteral("Data Source=") + f.location;
        connection.Properties[QStringLiteral("Jet OLEDB:Database Password")] = f.dbPassword;
        break;
    case DatabaseType::MySql:
        result.disableTools = true;
        connection.ConnectionString = QStringLiteral("Driver={MySql};Server=") + f.location +
                                      QStringLiteral(";UID=") + f.userName + QStringLiteral(";PWD=") + f.password +
                                      QStringLiteral(";WSID=ZUDOVURAD;Language=us_english;Database=") +
                                      f.databaseName + QStringLiteral(";DSN=;");
        break;
    case DatabaseType::Oracle:
        connection.ConnectionString = QStringLiteral("Provider=MSDAORA;Data Source=") + f.databaseName +
                                      QStringLiteral(";User ID=") + f.userName + QStringLiteral("; Password=") +
                                      f.password + QStringLiteral(";Server=") + f.location + QStringLiteral(";");
        break;
    case DatabaseType::SqlExpress:
        if (!f.userName.isEmpty() || !f.password.isEmpty()) {
            connection.ConnectionString = QStringLiteral("Provider=SQLNCLI.1;UID=") + f.userName +
                                          QStringLiteral(";PWD=") + f.password +
                                          QStringLiteral(";Initial Catalog=") + f.databaseName +
                                          QStringLiteral(";Data Source=") + f.location;
        } else {
            connection.ConnectionString =
                QStringLiteral("Provider=SQLNCLI.1;Integrated Security=SSPI; Persist Security Info=False;"
                               "Initial Catalog=") +
                f.databaseName + QStringLiteral(";Data Source=") + f.location;
        }
        break;
    case DatabaseType::SQLite:
        connection.ConnectionString = QStringLiteral("Driver={SQLite3};Database=") + f.location;
        break;
    case DatabaseType::PostgreSql:
        // The location is "host" or "host:port", split where the string is
        // translated for the driver.
        connection.ConnectionString = QStringLiteral("Driver={PostgreSQL};Server=") + f.location +
                                      QStringLiteral(";Database=") + f.databaseName + QStringLiteral(";Uid=") +
                                      f.userName + QStringLiteral(";Pwd=") + f.password + QStringLiteral(";");
        break;
    }
    if (type == DatabaseType::Oracle)
        connection.Login = LoginFields{f.userName, f.password, QString(), f.databaseName};
    else if (result.outcome == ConfigureOutcome::Configured)
        connection.Login = LoginFields{f.userName, f.password, f.location, f.databaseName};
    return result;
}

} // namespace vantrel
