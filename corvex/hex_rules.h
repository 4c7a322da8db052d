// SPDX-License-Identifier: MIT
// Hex text conversions. None of the input rules rejects a character: each maps every code to a
// value, which is what hosts written against these encoders rely on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rfenc::corvex {

// Upper-case hex digit of a nibble (0..15).
char UpperHexDigit(unsigned nibble);

// Rule A (keys and clock text): v(c) = c - 0x37 from 'A' up, c - 0x30 from '0' up, else c; the
// byte is (v(high) << 4 | v(low)) & 0xFF with v(low) taken whole, so a lower-case low digit also
// sets bit 5.
std::uint8_t RuleAByte(char high, char low);

// Rule B (block text): v(c) = (c - 0x37 from 'A' up, else c - 0x30) & 0x0F; the byte is
// v(high) * 16 + v(low). Lower case works like upper case.
std::uint8_t RuleBByte(char high, char low);

// Status text character of a nibble: 0x30 | nibble (10..15 give ':' .. '?').
char StatusChar(unsigned nibble);

// True when one of the first `count` bytes is zero. Stops at the first zero, so it never reads
// past the end of a shorter zero-terminated text.
bool ZeroWithin(const void* bytes, std::size_t count);

}  // namespace rfenc::corvex
