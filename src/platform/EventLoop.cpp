#include "EventLoop.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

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

qint64 lastYield = -kSliceMs; // window thread only
} // namespace

namespace detail {
std::shared_ptr<QTimer> parkUntilNextTurn(const std::shared_ptr<WorkState> &work, std::coroutine_handle<> waiting)
{
    // A zero timer goes off once the loop has handled what is pending,
    // taking turns with the work the loop keeps for idle moments (a view's
    // delayed layout), so a yield gives all of it its turn. (A real timer: a
    // zero single shot would be a posted call, which runs before the loop's
    // timers have had their turn.)
    auto turnCame = std::make_shared<bool>(false);
    auto turn = std::make_shared<QTimer>();
    turn->setSingleShot(true);
    QObject::connect(turn.get(), &QTimer::timeout, [turnCame, token = WorkToken(work)] {
        *turnCame = true;
        token.wake();
    });
    turn->start(0);
    work->parked = waiting;
    work->parkedUntil = std::move(turnCame);
    return turn;
}

bool sliceOver() { return coarseMs() - lastYield >= kSliceMs; }
} // namespace detail

int sliceMsLeft() { return int(std::max<qint64>(0, kSliceMs - (coarseMs() - lastYield))); }

void restartSlice() { lastYield = coarseMs(); }

Task<> pauseFor(int ms)
{
    const WorkToken token = co_await workToken();
    QElapsedTimer clock;
    clock.start();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [token] { token.wake(); });
    // A timer may fire a little early: it is set again for what is left.
    while (clock.elapsed() < ms) {
        if (!timer.isActive())
            timer.start(int(ms - clock.elapsed()));
        co_await park();
    }
}

}  // namespace vantrel
