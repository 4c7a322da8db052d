// SPDX-License-Identifier: MIT
#include "platform/posix/line_counters.h"

#include <sys/ioctl.h>

#if defined(__linux__)
#include <linux/serial.h>
#endif

#include <optional>

namespace rfenc::os::posix {

namespace {

// Compares snapshots of the driver's running error counters and reports which kinds of error came
// in between. Start takes the baseline and NewErrors moves it forward, so an error is reported
// once. Start must run first, since NewErrors answers 0 until it has succeeded.
std::optional<LineCounts> ReadCounts([[maybe_unused]] int fd) {
#if defined(__linux__) && defined(TIOCGICOUNT)
    serial_icounter_struct raw{};
    if (ioctl(fd, TIOCGICOUNT, &raw) != 0) {
        return std::nullopt;
    }
    return LineCounts{raw.frame, raw.parity, raw.brk, raw.overrun, raw.buf_overrun};
#else
    return std::nullopt;
#endif
}

}  // namespace

DWORD ErrorsBetween(const LineCounts& before, const LineCounts& after) {
    DWORD errors = 0;
    // Any difference counts, so a counter that wrapped still sets its bit; frame going from 2 to 5
    // sets kCeFrame once.
    if (after.frame != before.frame) {
        errors |= kCeFrame;
    }
    if (after.parity != before.parity) {
        errors |= kCeRxParity;
    }
    if (after.breaks != before.breaks) {
        errors |= kCeBreak;
    }
    if (after.overrun != before.overrun) {
        errors |= kCeOverrun;
    }
    if (after.bufOverrun != before.bufOverrun) {
        errors |= kCeRxOver;
    }
    return errors;
}

bool LineCounters::Start(int fd) {
    const auto counts = ReadCounts(fd);
    supported_ = counts.has_value();
    last_ = counts.value_or(LineCounts{});
    return supported_;
}

DWORD LineCounters::NewErrors(int fd) {
    if (!supported_) {
        return 0;
    }
    const auto counts = ReadCounts(fd);
    // A failed read leaves the baseline alone, so these errors surface at the next successful
    // call.
    if (!counts) {
        return 0;
    }
    const DWORD errors = ErrorsBetween(last_, *counts);
    last_ = *counts;
    return errors;
}

}  // namespace rfenc::os::posix
