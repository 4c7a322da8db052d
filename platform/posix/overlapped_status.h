// SPDX-License-Identifier: MIT
// How a transfer's state is kept in its OVERLAPPED record.
//
// Internal holds the status: 0 done, kStatusPending while running, otherwise kStatusFailed with
// the Win32 error in the low bits. InternalHigh holds the bytes moved so far. A completed record
// thus answers GetOverlappedResult even after the port forgot the transfer.
#pragma once

#include "platform/os.h"

namespace rfenc::os::posix {

inline constexpr std::uintptr_t kStatusSuccess = 0;
inline constexpr std::uintptr_t kStatusPending = 0x103;  // STATUS_PENDING
inline constexpr std::uintptr_t kStatusFailed = 0xC0000000u;

// Win32 error for a second overlapped read (or write) while one is still running on the port.
inline constexpr DWORD kErrorBusy = 170;

// The end of a transfer, or where it stands: error 0 is success, kErrorIoPending still running.
struct TransferOutcome {
    DWORD error = 0;
    DWORD bytes = 0;
};

inline void MarkPending(OVERLAPPED& overlapped) {
    overlapped.Internal = kStatusPending;
    overlapped.InternalHigh = 0;
}

inline void RecordOutcome(OVERLAPPED& overlapped, const TransferOutcome& outcome) {
    overlapped.Internal = outcome.error == 0 ? kStatusSuccess : (kStatusFailed | outcome.error);
    overlapped.InternalHigh = outcome.bytes;
}

inline bool IsPending(const OVERLAPPED& overlapped) {
    return overlapped.Internal == kStatusPending;
}

inline TransferOutcome RecordedOutcome(const OVERLAPPED& overlapped) {
    const DWORD error =
        overlapped.Internal == kStatusSuccess
            ? 0
            : static_cast<DWORD>(overlapped.Internal & ~static_cast<std::uintptr_t>(kStatusFailed));
    return {error, static_cast<DWORD>(overlapped.InternalHigh)};
}

}  // namespace rfenc::os::posix
