// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>

#include "platform/os.h"
#include "platform/posix/monotonic_clock.h"

namespace rfenc::os {
namespace {

using std::chrono::milliseconds;

// Tests the sleep, tick and beep calls by their results and by real elapsed time. Sleeps are
// bounded from below, since a busy machine may stretch them.
TEST(Time, SleepLastsAtLeastTheAskedTime) {
    for (DWORD ms : {1u, 2u, 7u}) {
        const auto start = posix::MonotonicNow();
        Sleep(ms);
        EXPECT_GE(posix::MonotonicNow() - start, milliseconds(ms));
        const auto startEx = posix::MonotonicNow();
        EXPECT_EQ(SleepEx(ms, kFalse), 0u);
        EXPECT_GE(posix::MonotonicNow() - startEx, milliseconds(ms));
    }
}

TEST(Time, TickCountFollowsTheMonotonicClock) {
    const DWORD first = GetTickCount();
    Sleep(20);
    const DWORD elapsed = GetTickCount() - first;  // unsigned: fine across the wrap
    // One millisecond of slack is allowed below the 20 asked; 20 ms counted in microseconds would
    // break the upper bound.
    EXPECT_GE(elapsed, 19u);
    EXPECT_LT(elapsed, 10000u);
    DWORD last = GetTickCount();
    for (int i = 0; i < 1000; ++i) {
        const DWORD now = GetTickCount();
        // A step back by 1 gives 0xFFFFFFFF and fails, while a wrap from 0xFFFFFFFF to 0 gives 1
        // and passes.
        EXPECT_LT(now - last, 0x80000000u);  // never goes back
        last = now;
    }
}

TEST(Time, MessageBeepIsSilentSuccess) {
    EXPECT_EQ(MessageBeep(kSimpleBeep), kTrue);
}

}  // namespace
}  // namespace rfenc::os
