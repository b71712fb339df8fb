#include "ToolEngine.h"

#include "DbConnection.h"
#include "SettingsStore.h"

namespace vantrel::tools {

namespace {

QString quoted(const QString &name, QChar quote)
{
    QString inner = name;
    inner.replace(quote, QString(2, quote));
    return quote + inner + quote;
}

QString backquoted(const QString &name) { return quoted(name, QLatin1Char('`')); }
QString doubleQuoted(const QString &name) { return quoted(name, QLatin1Char('"')); }
QString literal(const QString &text) { return quoted(text, QLatin1Char('\'')); }

// One kind of server as the tools see it. Listings name no value of the
// user's: they pick the connection's own database with the server's
// function for it, so nothing typed ever becomes part of a statement
// except as a quoted name.
struct EngineRules {
    ToolEngine engine;
    const char *choice;   // entry of the type boxes
    const char *typeText; // the profile type its connections are made as
    QString (*quote)(const QString &);
    bool ownerInReference; // tables are named owner.name (else by name alone)
    // The owner is a schema inside the connection's database, so objects
    // picked from the Connect lists keep it (else they meet by name alone).
    bool ownerInListedObject;
    const char *tableListing;
    const char *objectListing;
    // "%1": the quoted name, or with nameAsLiteral a string literal of it
    // for the server to resolve; empty: no procedures.
    const char *procedureStatements[2];
    bool nameAsLiteral;
    const char *lockListing;            // empty: nothing to watch
    int lockStatusColumn;
};

// The MariaDB listings read the connection's database (DATABASE()); the
// system schemas are the server's catalogue. Base tables only: views are
// not searched or compared, as on SQL Server.
const EngineRules kRules[] = {
    {ToolEngine::MySql, "MySql", "MySql", backquoted, true, false,
     "SELECT CASE WHEN table_schema = DATABASE() THEN 'user table' ELSE 'system table' END AS Object_type, "
     "table_schema AS Owner, table_name AS Name FROM information_schema.tables "
     "WHERE (table_schema = DATABASE() AND table_type IN ('BASE TABLE', 'SYSTEM VERSIONED')) "
     "OR (table_schema IN ('information_schema', 'mysql', 'performance_schema') "
     "AND NOT table_schema <=> DATABASE()) "
     "ORDER BY 1 DESC, 2, 3",
     "SELECT 'user table' AS Object_type, table_schema AS Owner, table_name AS Name "
     "FROM information_schema.tables "
     "WHERE table_schema = DATABASE() AND table_type IN ('BASE TABLE', 'SYSTEM VERSIONED') "
     "UNION ALL SELECT 'stored procedure', routine_schema, routine_name FROM information_schema.routines "
     "WHERE routine_schema = DATABASE() "
     "ORDER BY 1 DESC, 3",
     {"SHOW CREATE PROCEDURE %1", "SHOW CREATE FUNCTION %1"}, false,
     // Lock requests that wait, on tables of the watched database; the
     // columns follow the SQL Server listing, the status (the waiting
     // transaction's state, "LOCK WAIT") eighth.
     "SELECT t.trx_mysql_thread_id, DATABASE(), l.lock_table, l.lock_index, l.lock_type, l.lock_data, "
     "l.lock_mode, t.trx_state "
     "FROM information_schema.innodb_lock_waits w "
     "JOIN information_schema.innodb_trx t ON t.trx_id = w.requesting_trx_id "
     "JOIN information_schema.innodb_locks l ON l.lock_id = w.requested_lock_id "
     "WHERE LEFT(l.lock_table, CHAR_LENGTH(REPLACE(DATABASE(), '`', '``')) + 3) = "
     "CONCAT('`', REPLACE(DATABASE(), '`', '``'), '`.')",
     7},
    // PostgreSQL: the connection's database holds schemas; every schema
    // but the catalogue's two is the user's. Names sort by their bytes.
    // The routine's name reaches the server only as a literal of its
    // quoted name, which the regproc cast resolves (an unknown or
    // overloaded name is an error).
    {ToolEngine::PostgreSql, "PostgreSQL", "PostgreSQL", doubleQuoted, true, true,
     "SELECT CASE WHEN table_schema IN ('pg_catalog', 'information_schema') THEN 'system table' "
     "ELSE 'user table' END AS Object_type, "
     "table_schema::text COLLATE \"C\" AS Owner, table_name::text COLLATE \"C\" AS Name "
     "FROM information_schema.tables WHERE table_type = 'BASE TABLE' "
     // The catalogue lists to everyone some tables of which a login may
     // only read some columns; the search passes them over.
     "AND (table_schema NOT IN ('pg_catalog', 'information_schema') "
     "OR has_table_privilege(quote_ident(table_schema) || '.' || quote_ident(table_name), 'SELECT')) "
     "ORDER BY 1 DESC, 2, 3",
     "SELECT 'user table' AS Object_type, table_schema::text COLLATE \"C\" AS Owner, "
     "table_name::text COLLATE \"C\" AS Name FROM information_schema.tables "
     "WHERE table_type = 'BASE TABLE' AND table_schema NOT IN ('pg_catalog', 'information_schema') "
     "UNION ALL SELECT 'stored procedure', n.nspname::text COLLATE \"C\", p.proname::text COLLATE \"C\" "
     "FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
     "WHERE p.prokind IN ('f', 'p') AND n.nspname NOT IN ('pg_catalog', 'information_schema') "
     "ORDER BY 1 DESC, 3, 2",
     {"SELECT pg_get_functiondef(%1::regproc)", ""}, true,
     // Lock requests that wait, of sessions on the watched database (a
     // row lock is waited for on the holder's transaction, which belongs
     // to no database); the columns as for MariaDB, the status eighth.
     "SELECT l.pid, a.datname, l.relation::regclass::text, l.page, l.locktype, "
     "coalesce(l.transactionid::text, l.virtualxid), l.mode, "
     "CASE WHEN l.granted THEN 'GRANTED' ELSE 'WAIT' END "
     "FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
     "WHERE NOT l.granted AND a.datname = current_database()",
     7},
    {ToolEngine::SQLite, "SQLite", "SQLite", doubleQuoted, false, false,
     "SELECT CASE WHEN substr(name, 1, 7) = 'sqlite_' THEN 'system table' ELSE 'user table' END AS Object_type, "
     "'main' AS Owner, name AS Name FROM sqlite_master WHERE type = 'table' "
     "UNION ALL SELECT 'system table', 'main', 'sqlite_master' "
     "ORDER BY 1 DESC, 3",
     "SELECT 'user table' AS Object_type, 'main' AS Owner, name AS Name FROM sqlite_master "
     "WHERE type = 'table' AND substr(name, 1, 7) <> 'sqlite_' ORDER BY name",
     {"", ""}, false, "", 0},
};

const EngineRules *rulesOf(ToolEngine engine)
{
    for (const EngineRules &rules : kRules) {
        if (rules.engine == engine)
            return &rules;
    }
    return nullptr;
}

// The rules of an engine the window let through (see unreachableMessage).
const EngineRules &rules(ToolEngine engine)
{
    const EngineRules *found = rulesOf(engine);
    Q_ASSERT(found);
    return found ? *found : kRules[0];
}

} // namespace

QStringList engineChoices(bool withSqlite)
{
    QStringList choices{QStringLiteral("SQL"), QStringLiteral("MySql"), QStringLiteral("PostgreSQL")};
    if (withSqlite)
        choices << QStringLiteral("SQLite");
    return choices;
}

ToolEngine engineOf(const QString &choice)
{
    for (const EngineRules &rules : kRules) {
        if (choice == QLatin1String(rules.choice))
            return rules.engine;
    }
    return ToolEngine::SqlServer;
}

QString choiceOf(ToolEngine engine)
{
    switch (engine) {
    case ToolEngine::SqlServer:
        return QStringLiteral("SQL");
    default:
        return QLatin1String(rules(engine).choice);
    }
}

void keepEngineChoice(SettingsStore &store, const QString &section, ToolEngine engine)
{
    const QString key = QStringLiteral("DatabaseType");
    if (engine == ToolEngine::SqlServer)
        trySetting([&] { store.DeleteSetting(kAppName, section, key); });
    else
        trySetting(store, section, key, choiceOf(engine));
}

std::optional<QString> unreachableMessage(ToolEngine engine)
{
    if (engine == ToolEngine::SqlServer || rulesOf(engine))
        return std::nullopt;
    return choiceOf(engine) + QStringLiteral(" databases cannot be reached from the tools yet: choose another "
                                             "Database Type.");
}

ToolTarget ToolTarget::of(ToolEngine engine, const QString &sqlServerString, const QString &server,
                          const QString &user, const QString &password, const QString &database)
{
    ToolTarget target;
    target.engine = engine;
    if (engine == ToolEngine::SqlServer) {
        target.connectionString = sqlServerString;
        return target;
    }
    target.fields.typeText = QLatin1String(rules(engine).typeText);
    target.fields.location = server.trimmed();
    target.fields.userName = user.trimmed();
    target.fields.password = password.trimmed();
    target.fields.databaseName = database.trimmed();
    return target;
}

void ToolTarget::configure(DbConnection &connection) const
{
    if (engine == ToolEngine::SqlServer)
        connection.ConnectionString = connectionString;
    else
        ConfigureConnection(connection, fields, ConnectionPurpose::Import);
}

QString quoteFor(ToolEngine engine, const QString &name)
{
    return engine == ToolEngine::SqlServer ? quoteName(name) : rules(engine).quote(name);
}

QString tableListing(ToolEngine engine)
{
    return engine == ToolEngine::SqlServer ? QStringLiteral("execute sp_help")
                                           : QLatin1String(rules(engine).tableListing);
}

QString objectListing(ToolEngine engine)
{
    return engine == ToolEngine::SqlServer ? QStringLiteral("sp_help") : QLatin1String(rules(engine).objectListing);
}

QString tableReference(ToolEngine engine, const QString &owner, const QString &name)
{
    if (engine == ToolEngine::SqlServer)
        return listedReference(owner, name);
    const EngineRules &r = rules(engine);
    return r.ownerInReference ? r.quote(owner) + QLatin1Char('.') + r.quote(name) : r.quote(name);
}

QString tableDisplayName(ToolEngine engine, const QString &owner, const QString &name)
{
    return engine == ToolEngine::SqlServer ? objectEntry(owner, name) : tableReference(engine, owner, name);
}

ObjectName typedObject(ToolEngine engine, const QString &text)
{
    if (engine == ToolEngine::SqlServer)
        return ObjectName::typed(text);
    return {text, quoteFor(engine, text), text};
}

ObjectName listedObject(ToolEngine engine, const QString &owner, const QString &name)
{
    if (engine == ToolEngine::SqlServer)
        return ObjectName::listed(owner, name);
    const EngineRules &r = rules(engine);
    if (r.ownerInListedObject)
        return {name, tableReference(engine, owner, name), name};
    // The connection is the database: two databases' objects meet by name.
    return {name, quoteFor(engine, name), name};
}

bool hasProcedures(ToolEngine engine)
{
    return engine == ToolEngine::SqlServer || *rules(engine).procedureStatements[0] != '\0';
}

QString noProceduresMessage(ToolEngine engine)
{
    return choiceOf(engine) + QStringLiteral(" databases have no stored procedures: choose Tables.");
}

QStringList procedureTextStatements(ToolEngine engine, const ObjectName &name)
{
    if (engine == ToolEngine::SqlServer)
        return {procedureStatement(name)};
    const EngineRules &r = rules(engine);
    // The reference is the quoted name, with its schema when it was listed.
    const QString quotedName = name.reference;
    QStringList statements;
    for (const char *statement : r.procedureStatements) {
        if (*statement != '\0')
            statements << QLatin1String(statement).arg(r.nameAsLiteral ? literal(quotedName) : quotedName);
    }
    return statements;
}

QString lockListing(ToolEngine engine)
{
    return engine == ToolEngine::SqlServer ? QStringLiteral("sp_lock") : QLatin1String(rules(engine).lockListing);
}

int lockStatusColumn(ToolEngine engine)
{
    return engine == ToolEngine::SqlServer ? 7 : rules(engine).lockStatusColumn;
}

} // namespace vantrel::tools
