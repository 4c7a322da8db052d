// SPDX-License-Identifier: MIT
// When a serial read or write has to end under COMMTIMEOUTS, worked out from one clock.
//
// Reads follow the Windows rules:
//   - ReadIntervalTimeout is the longest gap allowed between two bytes once the first arrived
//     (0: no interval limit);
//   - the total limit is ReadTotalTimeoutMultiplier x count + ReadTotalTimeoutConstant, counted
//     from the start of the read (both 0: no total limit);
//   - interval MAXDWORD with both total fields 0: return at once with what is buffered;
//   - interval and multiplier MAXDWORD with a constant between 0 and MAXDWORD (both excluded):
//     return as soon as any byte is there, or empty after the constant;
//   - any other interval value, 0xFFFF included, is just a long interval.
// A write ends after WriteTotalTimeoutMultiplier x count + WriteTotalTimeoutConstant (both 0:
// no limit). An expired transfer ends successfully with the bytes moved so far.
#pragma once

#include <optional>

#include "platform/os.h"
#include "platform/posix/monotonic_clock.h"

namespace rfenc::os::posix {

class ReadDeadline {
  public:
    ReadDeadline(const COMMTIMEOUTS& timeouts, DWORD count, MonoTime start);

    // Bytes were received at `now`; the interval limit counts from the latest arrival.
    void NoteArrival(MonoTime now);

    // The read returns with whatever is buffered, without waiting.
    bool ReturnsAtOnce() const { return returnsAtOnce_; }
    // The read returns as soon as it holds at least one byte.
    bool EndsWithFirstByte() const { return endsWithFirstByte_; }

    // When bytes were last seen arriving, if ever.
    std::optional<MonoTime> LastArrival() const { return lastArrival_; }

    // A limit has passed: the read ends now with what it has.
    bool Expired(MonoTime now) const;
    // The instant at which the next limit passes, nullopt when the read may wait forever.
    std::optional<MonoTime> NextLimit() const;

  private:
    bool returnsAtOnce_ = false;
    bool endsWithFirstByte_ = false;
    std::optional<MonoTime> totalLimit_;
    std::optional<MonoTime> interval_;
    std::optional<MonoTime> lastArrival_;
};

class WriteDeadline {
  public:
    WriteDeadline(const COMMTIMEOUTS& timeouts, DWORD count, MonoTime start);

    bool Expired(MonoTime now) const { return limit_ && now >= *limit_; }
    std::optional<MonoTime> NextLimit() const { return limit_; }

  private:
    std::optional<MonoTime> limit_;
};

}  // namespace rfenc::os::posix
