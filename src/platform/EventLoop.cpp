#include "EventLoop.h"

#include "Job.h"

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <thread>

#include <time.h>

namespace vantrel {

namespace {
constexpr qint64 kSliceMs = 10;

// The coarse clock is read in a few nanoseconds (loops call this for every
// row of a million) and its few milliseconds of grain are far below a slice.
qint64 coarseMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
} // namespace

void yieldOnce()
{
    Job *job = Job::current();
    if (!job)
        return;
    job->wake();
    job->suspend();
}

void yieldSliced()
{
    static qint64 lastYield = -kSliceMs;
    if (coarseMs() - lastYield < kSliceMs)
        return;
    yieldOnce();
    // Taken after the pause, so time spent in handlers does not eat the
    // next slice of the loop's own work.
    lastYield = coarseMs();
}

void pauseFor(int ms)
{
    Job *job = Job::current();
    if (!job || job->draining()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    QElapsedTimer clock;
    clock.start();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [job] { job->wake(); });
    // A timer may fire a little early: it is set again for what is left.
    while (clock.elapsed() < ms && !job->draining()) {
        if (!timer.isActive())
            timer.start(int(ms - clock.elapsed()));
        job->suspend();
    }
}

}  // namespace vantrel
