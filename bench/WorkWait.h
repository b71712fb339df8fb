#pragma once

// The benchmarks drive long work as the window does: as a job that steps
// aside at every wait, with the event loop turning until it has ended.

#include "WorkRegistry.h"

#include <QEventLoop>

#include <functional>

namespace vantrel::bench {

// Turns the event loop until no job is left.
inline void waitUntilIdle()
{
    WorkRegistry &work = WorkRegistry::instance();
    if (work.idle())
        return;
    QEventLoop loop;
    QObject::connect(&work, &WorkRegistry::jobEnded, &loop, [&] {
        if (work.idle())
            loop.quit();
    });
    loop.exec();
}

// Runs body as a job and waits until it has ended.
inline void runAsJob(std::function<void()> body)
{
    startJob(nullptr, QStringLiteral("benchmark"), {}, std::move(body));
    waitUntilIdle();
}

} // namespace vantrel::bench
