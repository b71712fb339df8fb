#pragma once

#include "Task.h"

#ifndef Q_MOC_RUN
#include <coroutine>
#endif
#include <memory>

class QTimer;

namespace vantrel {

namespace detail {
// Parks the work until the events pending now have run; the timer that
// tells is the caller's to keep for as long as the wait lasts.
std::shared_ptr<QTimer> parkUntilNextTurn(const std::shared_ptr<WorkState> &work, std::coroutine_handle<> waiting);
bool sliceOver();
} // namespace detail

// Milliseconds left of the current slice of work before a sliced yield is
// due: a wait that is likely to end soon may block that long instead of
// stepping aside (a fetch whose next rows are nearly read).
int sliceMsLeft();
// The event loop has just had its turn: a new slice starts.
void restartSlice();

// What co_await yieldOnce() and co_await yieldSliced() wait on.
struct Yield {
    bool due;
    // Goes with the wait: work ended where it waits leaves no timer behind.
    std::shared_ptr<QTimer> turn;
    bool await_ready() const noexcept { return !due; }
    template <class Promise>
    void await_suspend(std::coroutine_handle<Promise> waiting)
    {
        turn = detail::parkUntilNextTurn(waiting.promise().work, waiting);
    }
    void await_resume() const
    {
        // Taken after the pause, so time spent in handlers does not eat
        // the next slice of the loop's own work.
        if (due)
            restartSlice();
    }
};

// A designed yield (for example right after a button disables itself): the
// work steps aside until the events pending now have run and goes on from
// the main loop.
inline Yield yieldOnce() { return Yield{true, nullptr}; }

// For loops that yield per row or per cell: yields only when about 10 ms
// have passed since the last time, so a long loop stays responsive without
// a pass of the event loop for every step. Window thread only.
inline Yield yieldSliced() { return Yield{detail::sliceOver(), nullptr}; }

// Waits about ms milliseconds; the work steps aside meanwhile.
Task<> pauseFor(int ms);

}  // namespace vantrel
