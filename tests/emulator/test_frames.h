// SPDX-License-Identifier: MIT
// Host-side frame builders for the emulator tests.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/reply.h"

namespace rfenc::emu::test {

inline void AddHex(Bytes& out, std::uint8_t byte) {
    const char* digits = "0123456789ABCDEF";
    out.push_back(static_cast<std::uint8_t>(digits[byte >> 4]));
    out.push_back(static_cast<std::uint8_t>(digits[byte & 0x0F]));
}

// A serial encoder command frame as the host sends it.
inline Bytes SerialCommand(std::uint8_t code, const Bytes& payload = {}) {
    Bytes body{0, code};
    std::uint8_t sum = 0;
    for (std::uint8_t b : payload) {
        AddHex(body, b);
        sum = static_cast<std::uint8_t>(sum + b);
    }
    if (!payload.empty()) {
        AddHex(body, static_cast<std::uint8_t>(0xFF - sum));
    }
    body[0] = static_cast<std::uint8_t>(body.size() + 1);
    if (body.size() + 1 <= 32) {
        for (auto& b : body) {
            if (std::popcount(b) % 2 != 0) {
                b = static_cast<std::uint8_t>(b | 0x80);
            }
        }
    }
    Bytes frame{0x10};
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

inline Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

inline Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A USB encoder request: header with its check, and a body with its sum when given.
inline Bytes UsbRequest(std::uint8_t opcode, std::uint8_t p1 = 0, std::uint8_t p2 = 0,
                        const Bytes& body = {}) {
    Bytes out{0x00, opcode, p1, p2, static_cast<std::uint8_t>(opcode + p1 + p2)};
    if (!body.empty()) {
        out.insert(out.end(), body.begin(), body.end());
        out.push_back(Sum8(body.data(), body.size()));
    }
    return out;
}

inline Bytes WithSum(Bytes data) {
    data.push_back(Sum8(data.data(), data.size()));
    return data;
}

}  // namespace rfenc::emu::test
