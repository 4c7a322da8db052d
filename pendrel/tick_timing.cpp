// SPDX-License-Identifier: MIT
#include "pendrel/tick_timing.h"

namespace rfenc::pendrel {

DWORD TicksSince(DWORD start) {
    // A start of 0xFFFFFFF0 and a counter of 0x10 give 0x20, so 32 ms across the wrap.
    return static_cast<DWORD>(os::GetTickCount() - start);
}

void PauseAtLeast(DWORD ms) {
    const DWORD start = os::GetTickCount();
    while (TicksSince(start) < ms) {
    }
}

}  // namespace rfenc::pendrel
