// SPDX-License-Identifier: MIT
// The encoder library's hex text rules. Reading rejects no character: a-f equal A-F, any other
// character gives what the arithmetic yields, so callers' texts pass through as they always have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace rfenc::pendrel {

// Value of one hex character: (code - 0x30) below 'A', else (code - 0x37), after upper-casing
// a to z; mod 256.
constexpr std::uint8_t HexCharValue(char c) {
    auto code = static_cast<std::uint8_t>(c);
    if (code >= 'a' && code <= 'z') {
        code = static_cast<std::uint8_t>(code - ('a' - 'A'));
    }
    return static_cast<std::uint8_t>(code < 'A' ? code - 0x30 : code - 0x37);
}

// One byte from two characters, high nibble first: (16 * high + low) mod 256.
constexpr std::uint8_t HexPairValue(char high, char low) {
    return static_cast<std::uint8_t>(16 * HexCharValue(high) + HexCharValue(low));
}

// Fills `bytes` from the first 2 * bytes.size() characters of `text`.
void HexToBytes(const char* text, std::span<std::uint8_t> bytes);

// Writes 2 * bytes.size() upper-case characters to `text`, with no terminator.
void BytesToHex(std::span<const std::uint8_t> bytes, char* text);

// True when `text` holds at least `length` characters before its NUL; reads no further.
bool HasAtLeast(const char* text, std::size_t length);

}  // namespace rfenc::pendrel
