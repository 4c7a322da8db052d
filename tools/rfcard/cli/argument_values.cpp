// SPDX-License-Identifier: MIT
#include "tools/rfcard/cli/argument_values.h"

#include <algorithm>
#include <array>

#include "tools/cardkit/text/hex.h"
#include "tools/rfcard/cli/command_line.h"

namespace rfcard {

namespace {

// Exactly 6 hex digits; a failure's message starts with `wanted`.
std::optional<std::array<std::uint8_t, 3>> ParseThreeBytes(std::string_view text,
                                                           const char* wanted, std::string* error) {
    std::string reason;
    const auto bytes = ParseHexExact(text, 3, &reason);
    if (!bytes) {
        *error = wanted + reason;
        return std::nullopt;
    }
    return std::array<std::uint8_t, 3>{(*bytes)[0], (*bytes)[1], (*bytes)[2]};
}

}  // namespace

std::optional<int> ParseBlockNumber(std::string_view text, std::string* error) {
    const auto block = ParseIntInRange(text, 0, kBlocks - 1);
    if (!block) {
        *error = "BLOCK must be a whole number from 0 to 63 (got " + Quoted(text) + ")";
    }
    return block;
}

std::optional<Block> ParseBlockHex(std::string_view text, std::string* error) {
    std::string reason;
    const auto bytes = ParseHexExact(text, kBlockSize, &reason);
    if (!bytes) {
        *error = "HEX must be exactly 32 hex digits (16 bytes): " + reason;
        return std::nullopt;
    }
    Block block{};
    std::copy(bytes->begin(), bytes->end(), block.begin());
    return block;
}

std::optional<std::int32_t> ParseDisplayNumber(std::string_view text, std::string* error) {
    const auto number = ParseIntInRange(text, 0, 9999999);
    if (!number) {
        *error = "NUMBER must be a whole number from 0 to 9999999 (got " + Quoted(text) + ")";
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*number);
}

std::optional<AccessBytes> ParseAccessBytes(std::string_view text, std::string* error) {
    return ParseThreeBytes(text, "HEX must be exactly 6 hex digits (trailer bytes 6-8): ", error);
}

std::optional<AclBytes> ParseAclBytes(std::string_view text, std::string* error) {
    const std::string wanted =
        "HEX must be exactly 6 hex digits (trailer bytes 6-8) or 8 (bytes 5-8)";
    if (text.size() != 6 && text.size() != 8) {
        *error = wanted + ", got " + std::to_string(text.size()) + " characters";
        return std::nullopt;
    }
    std::string reason;
    const auto bytes = ParseHexExact(text, text.size() / 2, &reason);
    if (!bytes) {
        *error = wanted + ": " + reason;
        return std::nullopt;
    }
    if (bytes->size() == 3) {
        return AclBytes{{(*bytes)[0], (*bytes)[1], (*bytes)[2]}, std::nullopt};
    }
    return AclBytes{{(*bytes)[1], (*bytes)[2], (*bytes)[3]}, (*bytes)[0]};
}

std::optional<LockCode> ParseLockCode(std::string_view text, std::string* error) {
    return ParseThreeBytes(text, "CODE must be exactly 6 hex digits (3 bytes): ", error);
}

std::optional<std::string> WrongCount(std::string_view command, std::size_t got, std::size_t low,
                                      std::size_t high) {
    if (got >= low && got <= high) {
        return std::nullopt;
    }
    std::string wanted = std::to_string(low);
    if (high != low) {
        wanted += high == low + 1 ? " or " + std::to_string(high) : " to " + std::to_string(high);
    }
    return std::string(command) + " takes " + wanted + " argument" +
           (high == 1 && low == 1 ? "" : "s") + ", got " + std::to_string(got) + " (see rfcard " +
           std::string(command) + " --help)";
}

std::optional<std::vector<std::uint8_t>> ParseFrame(std::string_view what, std::string_view text,
                                                    bool allowEmpty, std::string* error) {
    if (text.empty() || text == "-") {
        if (allowEmpty) {
            return std::vector<std::uint8_t>{};
        }
        *error = std::string(what) + " must not be empty";
        return std::nullopt;
    }
    std::string reason;
    auto bytes = ParseHexBytes(text, &reason);
    if (!bytes) {
        *error = std::string(what) + ": " + reason;
        return std::nullopt;
    }
    if (bytes->size() > static_cast<std::size_t>(kMaxDeviceFrame)) {
        *error =
            std::string(what) + " is longer than " + std::to_string(kMaxDeviceFrame) + " bytes";
        return std::nullopt;
    }
    return bytes;
}

}  // namespace rfcard
