// SPDX-License-Identifier: MIT
#include "platform/posix/transfer_deadline.h"

#include <algorithm>
#include <chrono>

namespace rfenc::os::posix {

namespace {

// Turns COMMTIMEOUTS and a byte count into fixed points in time when a transfer starts, so that
// later checks only compare clocks. A reader reports received bytes through NoteArrival, which
// moves the interval limit forward, and asks NextLimit or Expired. Writes have one limit, from the
// same TotalLimit.
constexpr DWORD kMaxDword = 0xFFFFFFFFu;

// multiplier x count + constant in milliseconds, without 32-bit overflow; nullopt when both are 0.
std::optional<MonoTime> TotalLimit(DWORD multiplier, DWORD constant, DWORD count, MonoTime start) {
    if (multiplier == 0 && constant == 0) {
        return std::nullopt;
    }
    // 10 ms x 500 bytes + 1000 ms gives 6000 ms.
    const std::uint64_t ms = std::uint64_t{multiplier} * count + constant;
    return start + std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

}  // namespace

ReadDeadline::ReadDeadline(const COMMTIMEOUTS& t, DWORD count, MonoTime start) {
    if (t.ReadIntervalTimeout == kMaxDword && t.ReadTotalTimeoutMultiplier == 0 &&
        t.ReadTotalTimeoutConstant == 0) {
        returnsAtOnce_ = true;
        return;
    }
    // Both special cases return early; below, MAXDWORD would count as an ordinary interval or
    // multiplier.
    if (t.ReadIntervalTimeout == kMaxDword && t.ReadTotalTimeoutMultiplier == kMaxDword &&
        t.ReadTotalTimeoutConstant != 0 && t.ReadTotalTimeoutConstant != kMaxDword) {
        endsWithFirstByte_ = true;
        totalLimit_ = start + std::chrono::milliseconds(t.ReadTotalTimeoutConstant);
        return;
    }
    totalLimit_ =
        TotalLimit(t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant, count, start);
    if (t.ReadIntervalTimeout != 0) {
        interval_ = std::chrono::milliseconds(t.ReadIntervalTimeout);
    }
}

void ReadDeadline::NoteArrival(MonoTime now) {
    lastArrival_ = now;
}

std::optional<MonoTime> ReadDeadline::NextLimit() const {
    std::optional<MonoTime> limit = totalLimit_;
    // Before the first arrival only the total limit counts; afterwards the earlier of the two
    // wins.
    if (interval_ && lastArrival_) {
        const MonoTime gapEnd = *lastArrival_ + *interval_;
        limit = limit ? std::min(*limit, gapEnd) : gapEnd;
    }
    return limit;
}

bool ReadDeadline::Expired(MonoTime now) const {
    const auto limit = NextLimit();
    // Without a limit nothing expires; the limit's own instant already counts as passed.
    return limit && now >= *limit;
}

WriteDeadline::WriteDeadline(const COMMTIMEOUTS& t, DWORD count, MonoTime start)
    : limit_(TotalLimit(t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant, count, start)) {
}

}  // namespace rfenc::os::posix
