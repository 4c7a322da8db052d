// SPDX-License-Identifier: MIT
#include "tools/cardkit/text/hex.h"

namespace cardkit {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

std::string ToHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0F]);
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text, std::string* error) {
    if (text.empty()) {
        *error = "no hex digits given";
        return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (HexValue(text[i]) < 0) {
            *error = "character " + std::to_string(i + 1) + " is not a hex digit";
            return std::nullopt;
        }
    }
    if (text.size() % 2 != 0) {
        *error = "odd number of hex digits (" + std::to_string(text.size()) + ")";
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] =
            static_cast<std::uint8_t>(HexValue(text[2 * i]) * 16 + HexValue(text[2 * i + 1]));
    }
    return bytes;
}

std::optional<std::vector<std::uint8_t>> ParseHexExact(std::string_view text, std::size_t bytes,
                                                       std::string* error) {
    if (text.size() != bytes * 2) {
        *error = "expected exactly " + std::to_string(bytes * 2) + " hex digits, got " +
                 std::to_string(text.size()) + " characters";
        return std::nullopt;
    }
    return ParseHexBytes(text, error);
}

}  // namespace cardkit
