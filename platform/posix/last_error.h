// SPDX-License-Identifier: MIT
// The per-thread error value that GetLastError reports.
#pragma once

#include "platform/os.h"

namespace rfenc::os::posix {

void SetLastError(DWORD error);

// Sets the thread's error and returns FALSE, for the common failure exit of an API function.
inline BOOL Fail(DWORD error) {
    SetLastError(error);
    return kFalse;
}

}  // namespace rfenc::os::posix
