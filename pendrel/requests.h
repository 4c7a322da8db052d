// SPDX-License-Identifier: MIT
// Request and reply formats of the USB encoder.
//
// A request is a five-byte header (0x00, opcode, two parameter bytes, their 8-bit sum), optionally
// followed by a body and the body's 8-bit sum. A reply is an acknowledgement (0x02 0x4F), a status
// byte (0x00 = done) or data bytes followed by their 8-bit sum.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace rfenc::pendrel {

namespace opcode {
inline constexpr std::uint8_t kLoadKey = 0x80;           // rf_loadkey_hex
inline constexpr std::uint8_t kLoadKeyAlternate = 0x81;  // rf_load_key_hex
inline constexpr std::uint8_t kCard = 0x82;
inline constexpr std::uint8_t kAuthenticate = 0x83;
inline constexpr std::uint8_t kReadBlock = 0x84;
inline constexpr std::uint8_t kWriteBlock = 0x85;
inline constexpr std::uint8_t kBeep = 0x86;
inline constexpr std::uint8_t kHalt = 0x87;
inline constexpr std::uint8_t kDisplay = 0x88;
inline constexpr std::uint8_t kRequest = 0x8D;
inline constexpr std::uint8_t kAnticollision = 0x8E;
inline constexpr std::uint8_t kSelect = 0x8F;
}  // namespace opcode

inline constexpr std::size_t kHeaderSize = 5;
inline constexpr std::array<std::uint8_t, 2> kAcknowledgement{0x02, 0x4F};
inline constexpr std::uint8_t kStatusDone = 0x00;

using Acknowledgement = std::array<std::uint8_t, 2>;
using StatusReply = std::array<std::uint8_t, 1>;
// N data bytes and their sum.
template <std::size_t N>
using DataReply = std::array<std::uint8_t, N + 1>;

constexpr std::uint8_t Sum8(std::span<const std::uint8_t> bytes) {
    unsigned sum = 0;
    for (std::uint8_t b : bytes) {
        sum += b;
    }
    return static_cast<std::uint8_t>(sum);
}

constexpr std::array<std::uint8_t, kHeaderSize> MakeRequest(std::uint8_t op, std::uint8_t param1,
                                                            std::uint8_t param2 = 0) {
    return {0x00, op, param1, param2, static_cast<std::uint8_t>(op + param1 + param2)};
}

template <std::size_t N>
constexpr std::array<std::uint8_t, kHeaderSize + N + 1> MakeRequest(
    std::uint8_t op, std::uint8_t param1, std::uint8_t param2,
    const std::array<std::uint8_t, N>& body) {
    std::array<std::uint8_t, kHeaderSize + N + 1> request{};
    const auto header = MakeRequest(op, param1, param2);
    for (std::size_t i = 0; i < kHeaderSize; ++i) {
        request[i] = header[i];
    }
    for (std::size_t i = 0; i < N; ++i) {
        request[kHeaderSize + i] = body[i];
    }
    request[kHeaderSize + N] = Sum8(body);
    return request;
}

constexpr bool IsAcknowledgement(const Acknowledgement& reply) {
    return reply == kAcknowledgement;
}

// The last byte of a data reply is the sum of the ones before it.
template <std::size_t Size>
constexpr bool DataCheckMatches(const std::array<std::uint8_t, Size>& reply) {
    static_assert(Size >= 2);
    return Sum8(std::span(reply).first(Size - 1)) == reply[Size - 1];
}

// Card serials travel least significant byte first.
constexpr std::uint32_t SerialFromWire(std::span<const std::uint8_t, 4> bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8u |
           static_cast<std::uint32_t>(bytes[2]) << 16u |
           static_cast<std::uint32_t>(bytes[3]) << 24u;
}

constexpr std::array<std::uint8_t, 4> SerialToWire(std::uint32_t serial) {
    return {static_cast<std::uint8_t>(serial), static_cast<std::uint8_t>(serial >> 8u),
            static_cast<std::uint8_t>(serial >> 16u), static_cast<std::uint8_t>(serial >> 24u)};
}

// rf_disp8's body: five digits of number / 100 (as unsigned), two of number's last two digits,
// and how many of the leading digits are significant (0 = all, 1 = four, 2 = three or fewer).
constexpr std::array<std::uint8_t, 8> DisplayBody(std::int32_t number) {
    const std::int32_t hundreds = number / 100;
    const auto c = static_cast<std::uint32_t>(hundreds);
    const std::uint8_t magnitude = c >= 10000 ? 0 : (c >= 1000 ? 1 : 2);
    return {static_cast<std::uint8_t>(c / 10000),      static_cast<std::uint8_t>(c % 10000 / 1000),
            static_cast<std::uint8_t>(c % 1000 / 100), static_cast<std::uint8_t>(c % 100 / 10),
            static_cast<std::uint8_t>(c % 10),         static_cast<std::uint8_t>(number % 100 / 10),
            static_cast<std::uint8_t>(number % 10),    magnitude};
}

}  // namespace rfenc::pendrel
