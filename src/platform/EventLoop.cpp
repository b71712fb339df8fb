#include "EventLoop.h"

#include <QCoreApplication>

#include <time.h>

namespace vantrel {

namespace {
constexpr qint64 kSliceMs = 10;
}

void yieldOnce()
{
    QCoreApplication::processEvents();
}

namespace {

// The coarse clock is read in a few nanoseconds (loops call this for every
// row of a million) and its few milliseconds of grain are far below a slice.
qint64 coarseMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

void yieldSliced()
{
    static qint64 lastYield = -kSliceMs;
    if (coarseMs() - lastYield < kSliceMs)
        return;
    QCoreApplication::processEvents();
    // Taken after processing, so time spent in handlers does not eat the
    // next slice of the loop's own work.
    lastYield = coarseMs();
}

}  // namespace vantrel
