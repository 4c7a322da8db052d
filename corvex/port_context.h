// SPDX-License-Identifier: MIT
// The one link state of the library: corvex drives a single encoder at a time, and every
// operation works on this record whatever ReaderHandle the host passes.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/os.h"

namespace rfenc::corvex {

struct PortContext {
    os::Handle port;            // the open COM port; null while the link is closed
    os::OVERLAPPED overlapped;  // the one record shared by every read and write
    std::int32_t isOpen;        // 1 while the link is open
    // Set when an exchange failed: a late reply may still be on its way, so the next exchange
    // waits for the line to fall quiet before sending and makes sure no second reply follows
    // the one it takes. Cleared by an exchange that ends with a quiet line.
    std::int32_t outOfStep;
};

// Closed at load: the record is zero-initialised before any code of the library runs.
extern constinit PortContext gPortContext;

inline bool LinkIsOpen() {
    return gPortContext.isOpen != 0;
}

// Serialises the exports: the one port and its one OVERLAPPED record admit a single exchange at
// a time, so a call from a second thread waits until the first has finished.
[[nodiscard]] std::unique_lock<std::mutex> LockLink();

}  // namespace rfenc::corvex
