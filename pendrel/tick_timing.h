// SPDX-License-Identifier: MIT
// Pauses and bounded waits that spin on the system tick counter (milliseconds).
//
// The COM-port device is paced by busy-waiting: the calling thread keeps its processor and a wait
// is measured in whole ticks. Elapsed time is taken in unsigned 32-bit arithmetic, so the counter
// passing its maximum does no harm.
#pragma once

#include "platform/os.h"

namespace rfenc::pendrel {

using os::DWORD;

// Milliseconds from `start` to now, across a wrap of the counter.
DWORD TicksSince(DWORD start);

// Returns once at least `ms` milliseconds have passed. Never sleeps or yields.
void PauseAtLeast(DWORD ms);

// Polls until `poll` succeeds or more than `limitMs` have passed, reading the clock after every
// poll. The wait fails whenever more than `limitMs` have passed when it ends, even if the last
// poll succeeded: something that came too late counts as not come.
template <typename Poll>
bool BoundedWait(DWORD limitMs, Poll&& poll) {
    const DWORD start = os::GetTickCount();
    DWORD elapsed = 0;
    bool done = false;
    do {
        done = poll();
        elapsed = TicksSince(start);
    } while (!done && elapsed <= limitMs);
    return elapsed <= limitMs;
}

}  // namespace rfenc::pendrel
