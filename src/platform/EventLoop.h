#pragma once

namespace vantrel {

// A designed yield (for example right after a button disables itself):
// inside a job, the job steps aside until the events pending now have run
// and goes on from the main loop; outside a job there is nothing to do.
void yieldOnce();

// For loops that yield per row or per cell: yields only when about 10 ms
// have passed since the last time, so a long loop stays responsive without
// a pass of the event loop for every step. Window thread only.
void yieldSliced();

// Milliseconds left of the current slice of work before a sliced yield is
// due: a wait that is likely to end soon may block that long instead of
// stepping aside (a fetch whose next rows are nearly read).
int sliceMsLeft();
// The event loop has just had its turn: a new slice starts.
void restartSlice();

// Waits about ms milliseconds: inside a job the job steps aside meanwhile;
// outside one the thread sleeps.
void pauseFor(int ms);

}  // namespace vantrel
