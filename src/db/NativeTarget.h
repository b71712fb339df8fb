#pragma once

// The connections an engine's own client library serves: SQLite files and
// MySql servers. Every other kind goes to ODBC (see toOdbcConnectionString).

#include "OdbcTranslation.h"

#include <QString>

#include <optional>

namespace vantrel {

struct NativeTarget {
    enum class Engine { Sqlite, MariaDb };
    Engine engine = Engine::Sqlite;
    QString file; // SQLite: the database file, which exists
    QString host; // MariaDB: a host name or address; empty for the local server
    int port = 0; // MariaDB: 0 for the default
    QString user;
    QString password;
    QString database;
};

// The target of a SQLite or MySql connection string, read from the same
// keys and profile fields as toOdbcConnectionString; nothing for every other
// kind. Raises the same errors (a SQLite file that does not exist).
std::optional<NativeTarget> nativeTargetFor(const QString &connectionString, const QString &provider,
                                            const QString &user, const QString &password,
                                            const std::optional<LoginFields> &login = {});

} // namespace vantrel
