// SPDX-License-Identifier: MIT
// The one link state of the library: corvex drives a single encoder at a time, and every
// operation works on this record whatever ReaderHandle the host passes.
#pragma once

#include <cstdint>
#include <mutex>

#include "corvex/line_history.h"
#include "platform/fair_mutex.h"
#include "platform/os.h"

namespace rfenc::corvex {

struct PortContext {
    os::Handle port;            // the open COM port; null while the link is closed
    os::OVERLAPPED overlapped;  // the one record shared by every read and write
    std::int32_t isOpen;        // 1 while the link is open
    // What is known of the open port's line (kept across opens, see line_history.h); null while
    // the link is closed.
    LineHistory* line;
    os::DWORD lastSentTick;  // when the last command went out (GetTickCount)
};

// Closed at load: the record is zero-initialised before any code of the library runs.
extern constinit PortContext gPortContext;

inline bool LinkIsOpen() {
    return gPortContext.isOpen != 0;
}

// Serialises the exports: the one port and its one OVERLAPPED record admit a single exchange at
// a time, so a call from a second thread waits until the first has finished. Waiting calls are
// served in the order they came, so none (rf_exit included) waits behind later ones.
[[nodiscard]] std::unique_lock<FairMutex> LockLink();

}  // namespace rfenc::corvex
