// SPDX-License-Identifier: MIT
#include "corvex/pc_clock.h"

namespace rfenc::corvex {

namespace {

// Formats a time as the clock text, taking the current time from a replaceable source that falls
// back to the system clock.
std::time_t SystemNow() {
    return std::time(nullptr);
}

constinit TimeSource gTimeSource = &SystemNow;

bool ToLocalTime(std::time_t when, std::tm& local) {
#if defined(_WIN32)
    return localtime_s(&local, &when) == 0;
#else
    return localtime_r(&when, &local) != nullptr;
#endif
}

}  // namespace

void SetTimeSource(TimeSource source) {
    gTimeSource = source != nullptr ? source : &SystemNow;
}

bool FormatClockText(std::time_t when, ClockText& text) {
    std::tm local{};
    if (!ToLocalTime(when, local)) {
        return false;
    }
    // Sunday 2 March 2025, 14:05, gives "250302001405", 12 characters; strftime returns 0 when the
    // text does not fit, which fails the comparison.
    return std::strftime(text.data(), text.size(), "%y%m%d0%w%H%M", &local) == text.size() - 1;
}

bool PcClockText(ClockText& text) {
    const std::time_t now = gTimeSource();
    return now != static_cast<std::time_t>(-1) && FormatClockText(now, text);
}

}  // namespace rfenc::corvex
