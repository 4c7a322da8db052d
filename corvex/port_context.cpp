// SPDX-License-Identifier: MIT
#include "corvex/port_context.h"

namespace rfenc::corvex {

// Holds the library's single link record and the mutex that LockLink hands out locked.
constinit PortContext gPortContext{};

namespace {
std::mutex gLinkMutex;
}  // namespace

std::unique_lock<std::mutex> LockLink() {
    return std::unique_lock(gLinkMutex);
}

}  // namespace rfenc::corvex
