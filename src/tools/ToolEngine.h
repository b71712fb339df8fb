#pragma once

// What the tools window does differently for each kind of database server:
// how it connects, lists tables and procedures, quotes names, reads a
// procedure's text and lists waiting locks. Everything else the tools do is
// the same for every kind; a new kind is one more row in ToolEngine.cpp.

#include "ConnectionStrings.h"
#include "ToolRules.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

class DbConnection;
class SettingsStore;

namespace tools {

enum class ToolEngine { SqlServer, MySql, PostgreSql, SQLite };

// The entries of a frame's "Database Type" box, "SQL" first; the lock watch
// leaves out SQLite, which has no server to watch.
QStringList engineChoices(bool withSqlite);
// The engine of an entry; anything else is SQL Server.
ToolEngine engineOf(const QString &choice);
// The entry text of an engine, as the box shows it and the settings keep it.
QString choiceOf(ToolEngine engine);

// Keeps a frame's choice in its settings section beside the frame's other
// inputs, under "DatabaseType". "SQL" leaves the section as it always was:
// the key goes.
void keepEngineChoice(SettingsStore &store, const QString &section, ToolEngine engine);

// Why the tools cannot reach this kind of database in this build, or
// nothing when they can.
std::optional<QString> unreachableMessage(ToolEngine engine);

// Where a tool's statements go. SQL Server takes the tool's own connection
// string; the other kinds take the fields of a profile of their type, so
// the connection is made exactly as the query run makes it.
struct ToolTarget {
    ToolEngine engine = ToolEngine::SqlServer;
    QString connectionString; // SQL Server only
    ProfileFields fields;     // the other kinds

    // Server (host or host:port; SQLite: the file), user, password and
    // database, each trimmed as the tools trim their fields.
    static ToolTarget of(ToolEngine engine, const QString &sqlServerString, const QString &server,
                         const QString &user, const QString &password, const QString &database);

    // Fills a fresh connection; Open() with no arguments then opens it.
    void configure(DbConnection &connection) const;
};

// A name as a statement of the engine refers to it: in the engine's quotes,
// any quote inside doubled.
QString quoteFor(ToolEngine engine, const QString &name);

// The listing the value search reads: columns "Object_type", "Owner" and
// "Name", the type reading "user table" for the database's own tables and
// "system table" for those of the engine's catalogue.
QString tableListing(ToolEngine engine);

// The listing Connect reads: columns "Object_type" ("user table" or
// "stored procedure"), "Owner" and "Name".
QString objectListing(ToolEngine engine);

// A listed table as statements refer to it, and as the value search names
// it to the user.
QString tableReference(ToolEngine engine, const QString &owner, const QString &name);
QString tableDisplayName(ToolEngine engine, const QString &owner, const QString &name);

// What a compare statement names, by the engine's rules: a typed text, or
// an object of the Connect listing.
ObjectName typedObject(ToolEngine engine, const QString &text);
ObjectName listedObject(ToolEngine engine, const QString &owner, const QString &name);

// Whether the engine keeps procedures whose text the compare can read.
bool hasProcedures(ToolEngine engine);
QString noProceduresMessage(ToolEngine engine);

// The statements that read a procedure's or function's text, tried in
// order until one succeeds (a name is one or the other).
QStringList procedureTextStatements(ToolEngine engine, const ObjectName &name);

// The lock listing of the watch and its column that holds each lock's
// status; a status with "WAIT" in it is a waiting lock.
QString lockListing(ToolEngine engine);
int lockStatusColumn(ToolEngine engine);

} // namespace tools
} // namespace vantrel
