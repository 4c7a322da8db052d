// SPDX-License-Identifier: MIT
// Operations on the encoder itself: buzzer, clock, status.
#pragma once

#include <cstdint>

namespace rfenc::corvex {

std::int32_t Beep();
std::int32_t SetClock(const std::uint8_t* clockBytes);
std::int32_t SetClockHex(const char* clockText);
// rf_get_status (checkBuffer) and GetDevVersion: the clock step, then the status exchange.
std::int32_t QueryStatus(char* statusText, bool checkBuffer);

}  // namespace rfenc::corvex
