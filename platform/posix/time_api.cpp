// SPDX-License-Identifier: MIT
// Sleep, SleepEx, GetTickCount and MessageBeep over CLOCK_MONOTONIC.
#include <sched.h>

#include <chrono>

#include "platform/os.h"
#include "platform/posix/monotonic_clock.h"

namespace rfenc::os {

namespace {

void SleepMilliseconds(DWORD milliseconds) {
    if (milliseconds == 0) {
        sched_yield();  // Sleep(0) gives up the rest of the time slice
        return;
    }
    // One absolute deadline, so the sleep lasts the asked time to the millisecond, never less.
    posix::SleepUntil(posix::MonotonicNow() + std::chrono::milliseconds(milliseconds));
}

}  // namespace

void Sleep(DWORD milliseconds) {
    SleepMilliseconds(milliseconds);
}

DWORD SleepEx(DWORD milliseconds, BOOL /*alertable*/) {
    // No asynchronous procedure calls exist here, so an alertable sleep is never cut short.
    SleepMilliseconds(milliseconds);
    return 0;
}

DWORD GetTickCount() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(posix::MonotonicNow());
    return static_cast<DWORD>(static_cast<std::uint64_t>(ms.count()));  // wraps at 32 bits
}

// There is no speaker to sound; the beep only marks a given-up write for the user.
BOOL MessageBeep(unsigned /*type*/) {
    return kTrue;
}

}  // namespace rfenc::os
