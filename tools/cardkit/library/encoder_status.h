// SPDX-License-Identifier: MIT
// The serial encoder's status, as rf_get_status gives it: ten characters, one per nibble of five
// bytes (0x30 | nibble, so 10-15 show as ':' to '?'): the firmware version, then the month, day,
// hour and minute of the encoder's clock, each as two decimal digits in one byte.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace cardkit {

struct EncoderStatus {
    int firmware = 0;  // the byte as it stands, e.g. 0x12
    // The clock, when its bytes are valid decimal digits of a date and time.
    std::optional<int> month, day, hour, minute;
    bool ClockValid() const { return month && day && hour && minute; }
    std::string ClockText() const;  // "10-09 14:35"
};

// Nothing when the text is not ten status characters.
std::optional<EncoderStatus> DecodeStatus(std::string_view text);

// Whether the clock shows `when` (local time) or the minute before it: the clock was set from the
// PC just before the status was read, and the minute may have turned in between.
bool ClockMatches(const EncoderStatus& status, std::time_t when);

}  // namespace cardkit
