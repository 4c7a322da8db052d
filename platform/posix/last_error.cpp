// SPDX-License-Identifier: MIT
#include "platform/posix/last_error.h"

namespace rfenc::os {

namespace {
// Keeps one error value per thread, so concurrent calls cannot overwrite each other's.
thread_local DWORD lastError = 0;
}

void posix::SetLastError(DWORD error) {
    lastError = error;
}

DWORD GetLastError() {
    return lastError;
}

}  // namespace rfenc::os
