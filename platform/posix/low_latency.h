// SPDX-License-Identifier: MIT
// Low-latency mode of a serial driver (Linux ASYNC_LOW_LATENCY). USB serial adapters batch what
// they receive: ftdi_sio, for one, hands bytes on after 16 ms, and after 1 ms in low-latency
// mode. An encoder exchange waits for every reply, so the port asks for the mode when it opens
// and gives it back when it closes. Devices without the setting (a pseudo-terminal) refuse it and
// are used as they are.
#pragma once

namespace rfenc::os::posix {

enum class LowLatency {
    kTurnedOn,   // the mode was off and is now on
    kAlreadyOn,  // nothing changed
    kRefused,    // the device has no such setting or would not take it
};

LowLatency RequestLowLatency(int fd);

// Turns the mode off again (after kTurnedOn).
void ReleaseLowLatency(int fd);

}  // namespace rfenc::os::posix
