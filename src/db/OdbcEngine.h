#pragma once

// Every engine the program reaches through an ODBC driver: SQL Server,
// Access files, Oracle, PostgreSQL and drivers of the user's own choosing.

#include "DbEngine.h"

#include <QString>

#include <memory>

namespace vantrel {

// Connects with an ODBC connection string (see toOdbcConnectionString),
// giving up after loginTimeoutSeconds without an answer.
std::unique_ptr<EngineSession> openOdbcSession(const QString &odbcString, int loginTimeoutSeconds);

} // namespace vantrel
