// SPDX-License-Identifier: MIT
#include "pendrel/handle_locks.h"

namespace rfenc::pendrel {

FairMutex& HandleLocks::For(std::intptr_t handle) {
    // Handle values are aligned and often close together: mix the bits above the alignment.
    auto value = static_cast<std::uintptr_t>(handle);
    value ^= value >> 4u;
    value ^= value >> 12u;
    return locks_[(value >> 2u) % locks_.size()];
}

HandleLocks& UsbHandleLocks() {
    static HandleLocks locks;
    return locks;
}

HandleLocks& ComPortLocks() {
    static HandleLocks locks;
    return locks;
}

}  // namespace rfenc::pendrel
