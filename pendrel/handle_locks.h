// SPDX-License-Identifier: MIT
// Exchanges on one handle take turns, while exchanges on different handles may run side by side.
// Callers waiting for a handle are served in the order they came, so a short call (or rf_exit)
// never waits behind a stream of later ones.
//
// A fixed set of locks, one picked by the handle's value: the library never learns when a host
// closes a COM port, so it keeps nothing per handle that would have to be given back. Two handles
// that share a lock only wait for each other.
#pragma once

#include <array>
#include <cstdint>

#include "platform/fair_mutex.h"

namespace rfenc::pendrel {

class HandleLocks {
  public:
    FairMutex& For(std::intptr_t handle);

  private:
    std::array<FairMutex, 16> locks_;
};

// One set for the USB encoder's handles, one for the COM-port device's ports.
HandleLocks& UsbHandleLocks();
HandleLocks& ComPortLocks();

}  // namespace rfenc::pendrel
