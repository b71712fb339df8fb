#include "SqliteEngine.h"

namespace vantrel {

std::unique_ptr<EngineSession> openSqliteSession(const NativeTarget &, int)
{
    throw DbError(DbError::NotFound, QStringLiteral("SQLite files are not served by the library yet."));
}

} // namespace vantrel
