// SPDX-License-Identifier: MIT
#include "corvex/line_history.h"

#include <array>

namespace rfenc::corvex {

namespace {

// One per port of the port table. Guarded by the link lock, like everything the exchange uses.
constexpr std::size_t kPorts = 10;
constinit std::array<LineHistory, kPorts> gHistories{};
// An index outside the table opens no port; it still gets a record, so no caller needs a check.
constinit LineHistory gNoPort{};

// The signed distance from `from` to `to` on the wrapping tick count.
std::int32_t TicksFrom(os::DWORD from, os::DWORD to) {
    return static_cast<std::int32_t>(to - from);
}

}  // namespace

LineHistory& LineHistoryOf(std::uint32_t portIndex) {
    return portIndex < kPorts ? gHistories[portIndex] : gNoPort;
}

void MarkOutOfStep(LineHistory& line, os::DWORD sentTick) {
    const os::DWORD until = sentTick + kLateReplyBoundMs;
    const bool earlierWindowLonger =
        line.state == LineState::kOutOfStep && TicksFrom(until, line.lateUntilTick) > 0;
    if (!earlierWindowLonger) {
        line.lateUntilTick = until;
    }
    line.state = LineState::kOutOfStep;
}

void MarkInStep(LineHistory& line) {
    line.state = LineState::kInStep;
}

os::DWORD LateWindowLeft(const LineHistory& line, os::DWORD nowTick) {
    if (line.state != LineState::kOutOfStep) {
        return 0;
    }
    const std::int32_t left = TicksFrom(nowTick, line.lateUntilTick);
    if (left <= 0) {
        return 0;
    }
    // A window from weeks ago looks like one far ahead once the count has wrapped.
    return static_cast<os::DWORD>(left) > kLateReplyBoundMs ? 0 : static_cast<os::DWORD>(left);
}

void ResetLineHistories(LineState state) {
    for (LineHistory& line : gHistories) {
        line = LineHistory{state, 0};
    }
    gNoPort = LineHistory{state, 0};
}

}  // namespace rfenc::corvex
