// SPDX-License-Identifier: MIT
// What the library knows of each port's line, across rf_exit and rf_init.
//
// An encoder does not forget a command because the host closed its port: a reply late by a few
// hundred milliseconds still comes, after a reopen too. So whether the line is in step belongs to
// the port, not to one open of it. After a failed exchange the line is out of step, and no
// command goes out until kLateReplyBoundMs have passed since the failed one was sent: whatever
// arrives meanwhile is thrown away. A port whose history is unknown (its first open in this
// process: another program may have left a reply on its way) starts out of step too, with
// nothing more to wait for than a quiet line.
#pragma once

#include <cstdint>

#include "platform/os.h"

namespace rfenc::corvex {

// The longest the encoder may still answer a command, counted from when the command was sent.
// The longest reply the library waits for, a block read's, takes at most 160 ms for its header
// (20 ms a byte + 100 ms) and 780 ms for its 34-byte body: 940 ms. A reply that has not even
// started by then is late; the bound gives it that long again, less the header time-out it
// already had, with room to spare: 1000 ms.
inline constexpr os::DWORD kLateReplyBoundMs = 1000;

enum class LineState : std::uint8_t {
    kUnknown,    // never opened in this process
    kInStep,     // the last exchange ended with a reply that stood alone
    kOutOfStep,  // the last exchange failed: a late reply may still come
};

struct LineHistory {
    LineState state = LineState::kUnknown;
    // Out of step: the tick count (GetTickCount) before which no command may go out.
    os::DWORD lateUntilTick = 0;
};

// The history of the port of `portIndex` (0 .. 9).
LineHistory& LineHistoryOf(std::uint32_t portIndex);

// The port's line is out of step because the command sent at `sentTick` failed: no command goes
// out before kLateReplyBoundMs after it (nor before an earlier failure's bound).
void MarkOutOfStep(LineHistory& line, os::DWORD sentTick);
// The exchange that began out of step ended with a reply that stood alone.
void MarkInStep(LineHistory& line);

// Milliseconds left until the line's late window ends at `nowTick`: 0 when it is over or the line
// is not out of step, never more than kLateReplyBoundMs (the tick count wraps every 49 days).
os::DWORD LateWindowLeft(const LineHistory& line, os::DWORD nowTick);

// For tests, which play many processes in one: every port's history becomes `state`.
void ResetLineHistories(LineState state);

}  // namespace rfenc::corvex
