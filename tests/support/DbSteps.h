#pragma once

// The data access layer's waiting steps, run to their end from a test.

#include "AwaitTask.h"
#include "DbRecordset.h"

namespace vantrel::test {

inline Task<> moveNextTask(DbRecordset &rows) { co_await rows.MoveNext(); }

// rows.MoveNext(), waited for.
inline void moveNext(DbRecordset &rows) { awaitTask(moveNextTask(rows)); }

} // namespace vantrel::test
