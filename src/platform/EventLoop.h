#pragma once

namespace vantrel {

// Processes pending events once, for a single yield at a chosen point (for
// example right after a button disables itself).
void yieldOnce();

// For loops that yield per row or per cell: processes pending events only
// when about 10 ms have passed since the last time it did, so a long loop
// stays responsive without paying for an event-loop pass on every step.
// Call it from the user-interface thread only.
void yieldSliced();

}  // namespace vantrel
