// SPDX-License-Identifier: MIT
#include "platform/posix/low_latency.h"

#include <sys/ioctl.h>

#if defined(__linux__)
#include <linux/serial.h>
#endif

namespace rfenc::os::posix {

#if defined(__linux__) && defined(TIOCGSERIAL) && defined(ASYNC_LOW_LATENCY)

namespace {

// Writes back what the driver reported with only the low-latency flag changed.
LowLatency SetLowLatency(int fd, bool on) {
    serial_struct settings{};
    if (ioctl(fd, TIOCGSERIAL, &settings) != 0) {
        return LowLatency::kRefused;
    }
    constexpr int kFlag = static_cast<int>(ASYNC_LOW_LATENCY);
    // With the flag already as asked, on or off, nothing is written; this lets the caller tell a
    // mode it changed from one it found.
    if (((settings.flags & kFlag) != 0) == on) {
        return LowLatency::kAlreadyOn;
    }
    settings.flags = on ? settings.flags | kFlag : settings.flags & ~kFlag;
    return ioctl(fd, TIOCSSERIAL, &settings) == 0 ? LowLatency::kTurnedOn : LowLatency::kRefused;
}

}  // namespace

LowLatency RequestLowLatency(int fd) {
    return SetLowLatency(fd, true);
}

// The result is dropped, so a refused write just leaves the mode on.
void ReleaseLowLatency(int fd) {
    SetLowLatency(fd, false);
}

#else

// Without the Linux serial ioctls a request is refused, which also tells the caller there is
// nothing to give back.
LowLatency RequestLowLatency(int /*fd*/) {
    return LowLatency::kRefused;
}

void ReleaseLowLatency(int /*fd*/) {}

#endif

}  // namespace rfenc::os::posix
