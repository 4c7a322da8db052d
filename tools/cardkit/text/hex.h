// SPDX-License-Identifier: MIT
// Hex text helpers: exact-length parsing with clear errors, and upper-case formatting.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/cardkit/text/wipe.h"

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

// Exactly N bytes as hex digits into an array; nothing otherwise (the reason is not kept: the
// text may be a key). The bytes read on the way are wiped.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> ParseHexArray(std::string_view text) {
    std::string ignored;
    auto bytes = ParseHexExact(text, N, &ignored);
    if (!bytes) {
        return std::nullopt;
    }
    std::array<std::uint8_t, N> out{};
    std::copy(bytes->begin(), bytes->end(), out.begin());
    WipeAll(*bytes);
    return out;
}

}  // namespace cardkit
