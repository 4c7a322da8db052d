// SPDX-License-Identifier: MIT
// The PC's local time as the 12-character clock text the status queries send to the encoder:
// "%y%m%d0%w%H%M" (year, month, day, '0', weekday 0-6 from Sunday, hour, minute).
#pragma once

#include <array>
#include <ctime>

namespace rfenc::corvex {

using ClockText = std::array<char, 13>;  // 12 characters and a terminator
using TimeSource = std::time_t (*)();

// Replaces where "now" comes from (tests fix the time); null restores the system clock.
void SetTimeSource(TimeSource source);

// Formats `when` as local time. False when the time cannot be converted.
bool FormatClockText(std::time_t when, ClockText& text);

// The clock text of the current local time. False when the time cannot be read or converted.
bool PcClockText(ClockText& text);

}  // namespace rfenc::corvex
