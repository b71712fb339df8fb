#pragma once

#include <sql.h>

#include <functional>

namespace vantrel {

// Called about every 10 ms while a database call blocks; returns true to ask
// for the call to be cancelled. The window installs one that keeps the event
// loop running, so a long statement never freezes it.
using DbWaitHook = std::function<bool()>;

// The hook new connections start with (none until the program installs one).
void setDefaultWaitHook(DbWaitHook hook);
const DbWaitHook &defaultWaitHook();

struct BlockingOutcome {
    SQLRETURN rc = SQL_ERROR;
    bool cancelled = false; // the hook asked for it
    bool timedOut = false;  // the time limit ran out
};

// Runs call on a worker thread while this thread waits, calling hook between
// waits. When the hook asks for it or timeoutSeconds (0 = none) pass, cancel()
// is called once (it must make call return soon) and the wait goes on until
// call has returned. Without hook and time limit the call runs right here.
BlockingOutcome runBlocking(const std::function<SQLRETURN()> &call, const std::function<void()> &cancel,
                            int timeoutSeconds, const DbWaitHook &hook);

} // namespace vantrel
