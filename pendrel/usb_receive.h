// SPDX-License-Identifier: MIT
// The receive side of a USB transaction: throwing away what is already waiting, waiting for a
// late reply to pass, and telling whether more bytes follow a reply. Each uses the driver's
// optional operations when it has them and works without them.
#pragma once

#include <cstdint>

#include "pendrel/driver.h"

namespace rfenc::pendrel {

// How long the line must stay silent before a request on a link that is out of step, and how
// long to listen for a second reply after one taken on such a link.
inline constexpr std::uint32_t kQuietLineMs = 100;

// Empties the driver's receive queue: FT_Purge when the driver has it, else reads what
// FT_GetQueueStatus reports, else nothing.
void DiscardReceived(const D2xxDriver& driver, FT_HANDLE handle);

// Reads and throws away bytes until the late window has passed (LinkClockMs() reaches
// `lateUntilMs`) and then none has come for kQuietLineMs (bounded, so a line that never falls
// silent cannot hold the caller for ever).
void WaitOutLateReplies(const D2xxDriver& driver, FT_HANDLE handle, std::uint64_t lateUntilMs);

// Whether a byte arrives within `ms` (it is consumed).
bool ByteArrivesWithin(const D2xxDriver& driver, FT_HANDLE handle, std::uint32_t ms);

// Whether bytes are waiting right now; false when the driver cannot tell.
bool BytesWaiting(const D2xxDriver& driver, FT_HANDLE handle);

}  // namespace rfenc::pendrel
