#include "MariaDbEngine.h"

namespace vantrel {

std::unique_ptr<EngineSession> openMariaDbSession(const NativeTarget &, int)
{
    throw DbError(DbError::NotFound, QStringLiteral("MySql servers are not served by the library yet."));
}

} // namespace vantrel
