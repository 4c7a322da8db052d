// SPDX-License-Identifier: MIT
#include "corvex/frames.h"

#include <bit>
#include <cstring>

#include "corvex/hex_rules.h"

namespace rfenc::corvex {

namespace {

// Longest frame that gets parity bits. A load-key frame (19 bytes) and a set-clock frame (17) get
// them; a write-block frame (39) goes out without.
constexpr std::uint8_t kMaxParityFrame = 32;

void PutDigits(std::uint8_t* out, std::uint8_t byte) {
    out[0] = static_cast<std::uint8_t>(UpperHexDigit(byte >> 4u));
    out[1] = static_cast<std::uint8_t>(UpperHexDigit(byte & 0x0Fu));
}

std::uint8_t WithParity(std::uint8_t byte) {
    // Sets bit 7 when the number of 1 bits is odd, making it even: 0x34 has three and becomes
    // 0xB4, 0x30 has two and stays. The inputs are below 0x80, so bit 7 is free.
    return (std::popcount(byte) % 2 != 0) ? static_cast<std::uint8_t>(byte | 0x80) : byte;
}

// Codes 2 and 6: one payload byte, then its complement.
std::uint8_t EncodeByteAndComplement(std::uint8_t* b, std::uint8_t code) {
    // The payload byte is saved first because its own digits overwrite it. Block 4 becomes "04"
    // followed by "FB" (255 - 4 = 251).
    const std::uint8_t p = b[2];
    b[0] = 7;
    b[1] = code;
    PutDigits(b + 2, p);
    PutDigits(b + 4, static_cast<std::uint8_t>(255 - p));
    return 7;
}

// Codes 3, 4 and 9: m payload bytes as digits, then 255 minus their sum.
std::uint8_t EncodeWithCheck(std::uint8_t* b, std::uint8_t code, std::size_t m) {
    // Summed before the expansion below, which replaces the raw bytes with digits. Only the low 8
    // bits count, so a sum of 0x1F0 gives the check 0x0F.
    unsigned sum = 0;
    for (std::size_t k = 0; k < m; ++k) {
        sum += b[2 + k];
    }
    // Marker, length and code make 3, each payload byte takes two digits and the check two more:
    // 17 payload bytes give 39. The marker is counted although it is only put in front later, by
    // EncodeCommand.
    const auto length = static_cast<std::uint8_t>(3 + 2 * m + 2);
    b[0] = length;
    b[1] = code;
    // Expand from the last byte down so that no payload byte is overwritten before its turn.
    for (std::size_t k = m; k >= 1; --k) {
        PutDigits(b + 2 * k, b[1 + k]);
    }
    PutDigits(b + 2 + 2 * m, static_cast<std::uint8_t>(255 - (sum & 0xFF)));
    return length;
}

}  // namespace

std::uint8_t EncodeCommand(CommandRecord& record) {
    std::uint8_t* b = record.bytes.data();
    const auto code = static_cast<std::uint8_t>(b[1] & 0x1F);
    std::uint8_t length = 0;
    switch (code) {
        case kCmdDetectCard:
        case kCmdBeep:
        case kCmdHalt:
        case kCmdStatus:
            b[0] = 3;
            b[1] = code;
            length = 3;
            break;
        case kCmdReadBlock:
        case kCmdAuthenticate:
            length = EncodeByteAndComplement(b, code);
            break;
        case kCmdWriteBlock:
            length = EncodeWithCheck(b, code, kWriteBlockPayload);
            break;
        case kCmdLoadKey:
            length = EncodeWithCheck(b, code, kLoadKeyPayload);
            break;
        case kCmdSetClock:
            length = EncodeWithCheck(b, code, kSetClockPayload);
            break;
        default:
            break;
    }
    if (length >= 2 && length <= kMaxParityFrame) {
        // The frame still lacks its marker here, so length - 1 bytes are covered and the marker
        // never gets a parity bit.
        for (std::size_t i = 0; i + 1 < length; ++i) {
            b[i] = WithParity(b[i]);
        }
    }
    if (length >= 2) {
        // Moves everything up one place to make room for the marker; the ranges overlap, so memcpy
        // would not do. Reading block 4 ends as 10 87 82 30 B4 C6 42.
        std::memmove(b + 1, b, length - 1u);
    }
    b[0] = kFrameMarker;
    return length;
}

std::uint8_t ReplyCharValue(std::uint8_t c) {
    c &= 0x7F;
    if (c >= 0x41) {
        return static_cast<std::uint8_t>(c - 0x37);
    }
    if (c >= 0x30) {
        return static_cast<std::uint8_t>(c - 0x30);
    }
    return c;
}

int DecodeReply(ReplyRecord& record) {
    std::uint8_t* b = record.bytes.data();
    const std::size_t length = b[0];  // reply length - 1: the body ends at b[length - 1]
    if (length <= 2) {
        return 1;  // no body to check
    }
    // Read before the loops below, which work on the same bytes in place.
    const auto check = static_cast<std::uint8_t>(ReplyCharValue(b[length - 2]) * 16u +
                                                 ReplyCharValue(b[length - 1]));
    unsigned sum = 0;
    for (std::size_t i = 0; i + 4 < length; i += 2) {
        const std::uint8_t high = ReplyCharValue(b[2 + i]);
        const std::uint8_t low = ReplyCharValue(b[3 + i]);
        sum = (sum + ((high * 16u + low) & 0xFFu)) & 0xFFu;
        b[2 + i] = high;
        b[3 + i] = low;
    }
    // Packs the digit values in place. Going upwards works because byte 2 + j is never ahead of
    // the pair it is built from; length 36 gives 16 data bytes.
    const std::size_t dataBytes = length >= 4 ? (length - 4) / 2 : 0;
    for (std::size_t j = 0; j < dataBytes; ++j) {
        b[2 + j] = static_cast<std::uint8_t>(b[2 + 2 * j] * 16u + b[3 + 2 * j]);
    }
    // A bitwise test, not a comparison: the encoder's check is 255 minus the sum.
    return (sum & check) == 0 ? 1 : 0;
}

}  // namespace rfenc::corvex
