#include "EventLoop.h"

#include "Job.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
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
    if (!job || job->draining())
        return;
    // A zero timer goes off once the loop has handled what is pending,
    // taking turns with the work the loop keeps for idle moments (a view's
    // delayed layout), so a yield gives all of it its turn.
    bool due = false;
    QTimer turn;
    turn.setSingleShot(true);
    QObject::connect(&turn, &QTimer::timeout, [job, &due] {
        due = true;
        job->wake();
    });
    turn.start(0);
    while (!due && !job->draining())
        job->suspend();
}

namespace {
qint64 lastYield = -kSliceMs; // window thread only
} // namespace

int sliceMsLeft() { return int(std::max<qint64>(0, kSliceMs - (coarseMs() - lastYield))); }

void restartSlice() { lastYield = coarseMs(); }

void yieldSliced()
{
    if (coarseMs() - lastYield < kSliceMs)
        return;
    yieldOnce();
    // Taken after the pause, so time spent in handlers does not eat the
    // next slice of the loop's own work.
    restartSlice();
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
