#pragma once

// SQLite files through the SQLite library itself.

#include "DbEngine.h"
#include "NativeTarget.h"

#include <memory>

namespace vantrel {

// Opens target.file (which must exist; it is never created). A statement
// that waits for another program's lock gives up after busyTimeoutMs with
// the engine's "database is locked" error; a cancel ends that wait at once.
std::unique_ptr<EngineSession> openSqliteSession(const NativeTarget &target, int busyTimeoutMs);

} // namespace vantrel
