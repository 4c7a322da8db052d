// SPDX-License-Identifier: MIT
#include "platform/posix/monotonic_clock.h"

#include <cerrno>
#include <ctime>

namespace rfenc::os::posix {

namespace {

timespec ToTimespec(MonoTime t) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(t);
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds.count());
    ts.tv_nsec = static_cast<long>((t - seconds).count());
    return ts;
}

}  // namespace

MonoTime MonotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

void SleepUntil(MonoTime deadline) {
#if defined(__linux__)
    // An absolute deadline: signals and scheduling delays never stretch the total.
    const timespec until = ToTimespec(deadline);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
#else
    // No clock_nanosleep (macOS): sleep the remaining time until the deadline has passed.
    for (MonoTime now = MonotonicNow(); now < deadline; now = MonotonicNow()) {
        const timespec rest = ToTimespec(deadline - now);
        nanosleep(&rest, nullptr);
    }
#endif
}

}  // namespace rfenc::os::posix
