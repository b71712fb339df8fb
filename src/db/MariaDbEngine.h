#pragma once

// MySql and MariaDB servers through MariaDB's client library.

#include "DbEngine.h"
#include "NativeTarget.h"

#include <memory>

namespace vantrel {

// Connects to the server of target, giving up after loginTimeoutSeconds
// without an answer. Results are read unbuffered, as the server sends them.
std::unique_ptr<EngineSession> openMariaDbSession(const NativeTarget &target, int loginTimeoutSeconds);

} // namespace vantrel
