#pragma once

// Long work runs as jobs that go on from the main loop: a test that clicks
// a button waits for the work it started before it looks at the outcome.

#include "WorkRegistry.h"

#include <QEventLoop>
#include <QTimer>

namespace vantrel::test {

// Runs the event loop until no job is left, at most timeoutMs; false when
// one still runs then. The loop never sleeps between passes: a job that
// makes thousands of database calls gets each answer at once.
inline bool settle(int timeoutMs = 120000)
{
    WorkRegistry &work = WorkRegistry::instance();
    if (work.idle())
        return true;
    QEventLoop loop;
    QObject::connect(&work, &WorkRegistry::jobEnded, &loop, [&] {
        if (work.idle())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return work.idle();
}

} // namespace vantrel::test
