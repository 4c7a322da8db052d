// SPDX-License-Identifier: MIT
// Hex text helpers: exact-length parsing with clear errors, and upper-case formatting.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cardkit {

// Upper-case hex digits, two per byte, high nibble first, no separators.
std::string ToHex(std::span<const std::uint8_t> bytes);

// Parses hex digits (either case) into bytes. Fails, with the reason in *error, on an odd count,
// a non-hex character (named by its 1-based position, never echoed: the text may be a key), or
// an empty text.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text, std::string* error);

// As ParseHexBytes, but the text must hold exactly `bytes` bytes.
std::optional<std::vector<std::uint8_t>> ParseHexExact(std::string_view text, std::size_t bytes,
                                                       std::string* error);

}  // namespace cardkit
