// SPDX-License-Identifier: MIT
// Conversion of a three-byte code into three lock bytes: the six nibbles of the three decoded
// values are rearranged into three bytes, and a fixed amount is added to each.
//
// The table is part of what is stored on cards and keys: changing it makes every lock byte issued
// before unreadable.
#pragma once

#include <array>
#include <cstdint>

namespace rfenc::pendrel {

// Nibbles are numbered as they stand in the three decoded values: 0 is the high nibble of value
// 0, 1 its low nibble, 2 the high nibble of value 1, ..., 5 the low nibble of value 2. Entry
// 2p gives the high nibble of lock byte p, entry 2p + 1 its low nibble.
inline constexpr std::array<std::uint8_t, 6> kLockNibbleOrder{3, 0, 5, 2, 1, 4};

// Added to each lock byte position. Non-zero, so a large pair value is refused rather than
// wrapped.
inline constexpr std::array<std::uint8_t, 3> kLockAddends{0x15, 0x2A, 0x33};

inline constexpr std::int32_t kLockConverted = 0;
inline constexpr std::int32_t kLockRefused = 1;

using LockCode = std::array<std::uint8_t, 3>;

// Two-digit BCD byte to its value; nibbles above 9 count with their value (0xFF gives 165).
std::uint8_t DecodeBcd(std::uint8_t bcd);

// Writes `lockBytes` and returns kLockConverted, or returns kLockRefused and writes nothing when a
// lock byte would exceed 255.
std::int32_t ConvertLock(const LockCode& decoded, std::uint8_t* lockBytes);

}  // namespace rfenc::pendrel
