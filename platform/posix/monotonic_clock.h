// SPDX-License-Identifier: MIT
// The one clock every wait and time-out of the POSIX layer is measured on.
#pragma once

#include <chrono>

namespace rfenc::os::posix {

// A point on CLOCK_MONOTONIC, counted from the clock's own (arbitrary) origin.
using MonoTime = std::chrono::nanoseconds;

MonoTime MonotonicNow();

// Sleeps until the clock reaches `deadline` (at once when it already has), resuming after signals.
void SleepUntil(MonoTime deadline);

}  // namespace rfenc::os::posix
