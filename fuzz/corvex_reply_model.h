// SPDX-License-Identifier: MIT
// What the host must make of a reply, written straight from the reply format: the oracle the
// corvex fuzz targets compare the library against.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace rfenc::fuzz {

// Value of a reply character: bit 7 dropped, then 'A'.. and '0'.. mapped down; nothing rejected.
inline std::uint8_t ModelCharValue(std::uint8_t c) {
    c &= 0x7F;
    if (c >= 0x41) {
        return static_cast<std::uint8_t>(c - 0x37);
    }
    if (c >= 0x30) {
        return static_cast<std::uint8_t>(c - 0x30);
    }
    return c;
}

struct ModelDecode {
    bool passes = false;
    std::vector<std::uint8_t> data;  // the (L - 4) / 2 data bytes
};

// The check of a reply record (byte 0 = L, byte 1 = kind, body from byte 2): the sum of the digit
// pairs before the check digits, ANDed with the check byte, must be 0.
inline ModelDecode ModelDecodeRecord(std::span<const std::uint8_t, 256> record) {
    ModelDecode out;
    const std::size_t length = record[0];
    if (length <= 2) {
        out.passes = true;
        return out;
    }
    const auto check = static_cast<std::uint8_t>(ModelCharValue(record[length - 2]) * 16u +
                                                 ModelCharValue(record[length - 1]));
    unsigned sum = 0;
    for (std::size_t i = 0; i + 4 < length; i += 2) {
        sum += (ModelCharValue(record[2 + i]) * 16u + ModelCharValue(record[3 + i])) & 0xFFu;
    }
    for (std::size_t j = 0; length >= 4 && j < (length - 4) / 2; ++j) {
        out.data.push_back(static_cast<std::uint8_t>(ModelCharValue(record[2 + 2 * j]) * 16u +
                                                     ModelCharValue(record[3 + 2 * j])));
    }
    out.passes = ((sum & 0xFFu) & check) == 0;
    return out;
}

struct ModelExchange {
    bool accepted = false;
    std::uint8_t lengthLess1 = 0;  // record byte 0
    std::uint8_t kindByte = 0;     // record byte 1
    std::vector<std::uint8_t> data;
};

// ExchangeCommand's verdict on `wire`, everything the encoder sends after the command (all of it
// at once): header of 3 bytes with bit 4 in the marker, a body length n = (length & 0x7F) - 3
// (mod 256) from 1 to 128, n body bytes, and a passing check.
inline ModelExchange ModelExchangeReply(std::span<const std::uint8_t> wire) {
    ModelExchange out;
    if (wire.size() < 3 || (wire[0] & 0x10) == 0) {
        return out;
    }
    const auto lengthLess1 = static_cast<std::uint8_t>((wire[1] & 0x7F) - 1);
    const auto n = static_cast<std::uint8_t>(lengthLess1 - 2);
    if (n < 1 || n > 128 || wire.size() < 3u + n) {
        return out;
    }
    std::array<std::uint8_t, 256> record{};
    record[0] = lengthLess1;
    record[1] = static_cast<std::uint8_t>(wire[2] & 0x7F);
    for (std::size_t i = 0; i < n; ++i) {
        record[2 + i] = wire[3 + i];
    }
    ModelDecode decoded = ModelDecodeRecord(record);
    out.accepted = decoded.passes;
    out.lengthLess1 = record[0];
    out.kindByte = record[1];
    out.data = std::move(decoded.data);
    return out;
}

}  // namespace rfenc::fuzz
