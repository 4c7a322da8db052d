// SPDX-License-Identifier: MIT
// Command and reply frames of the encoder protocol. Pure byte work, no I/O.
//
// Command frame: 0x10, a length byte counting the whole frame, the command code, then the payload
// as upper-case hex digits (and for codes 3, 4 and 9 a check byte: 255 minus the payload's byte
// sum). Frames of up to 32 bytes carry an even-parity bit in bit 7 of every byte after 0x10.
// Reply frame: a marker with bit 4 set, a length byte, a kind byte, hex digits of the data and of
// a check byte; bit 7 of every reply byte is ignored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace rfenc::corvex {

inline constexpr std::uint8_t kFrameMarker = 0x10;

// Command codes (only the low 5 bits of record byte 1 are looked at).
enum CommandCode : std::uint8_t {
    kCmdDetectCard = 1,
    kCmdReadBlock = 2,
    kCmdWriteBlock = 3,
    kCmdLoadKey = 4,
    kCmdBeep = 5,
    kCmdAuthenticate = 6,
    kCmdHalt = 7,
    kCmdStatus = 8,
    kCmdSetClock = 9,
};

// Payload sizes of the codes that carry a check byte.
inline constexpr std::size_t kWriteBlockPayload = 17;  // block number + 16 data bytes
inline constexpr std::size_t kLoadKeyPayload = 7;      // sector byte + 6 key bytes
inline constexpr std::size_t kSetClockPayload = 6;

// The operation fills byte 1 (code) and bytes 2.. (raw payload); EncodeCommand turns it into
// the frame in place.
struct CommandRecord {
    std::array<std::uint8_t, 128> bytes{};

    void SetCode(std::uint8_t code) { bytes[1] = code; }
    std::uint8_t* Payload() { return bytes.data() + 2; }
};

// Filled by ExchangeCommand: byte 0 = reply length - 1, byte 1 = kind byte (bit 7 cleared),
// bytes 2.. the decoded data. Sized so that any length byte stays inside the record.
struct ReplyRecord {
    std::array<std::uint8_t, 256> bytes{};

    std::uint8_t Kind() const { return static_cast<std::uint8_t>(bytes[1] & 0x1F); }
    // Data bytes decoded from the body (the check byte not counted).
    std::size_t DataCount() const { return bytes[0] >= 4 ? (bytes[0] - 4u) / 2u : 0u; }
    const std::uint8_t* Data() const { return bytes.data() + 2; }
};

// Encodes the record in place; returns the frame length (0 for a code outside 1..9, in which
// case only byte 0 changes, to the marker).
std::uint8_t EncodeCommand(CommandRecord& record);

// Verifies the reply in `record` and unpacks its hex body into data bytes from byte 2 on.
// 1 when the check byte shares no 1 bit with the data sum, else 0.
int DecodeReply(ReplyRecord& record);

// The value of a reply character: bit 7 dropped, then 'A'.. and '0'.. mapped to their digit
// values; nothing is rejected.
std::uint8_t ReplyCharValue(std::uint8_t c);

}  // namespace rfenc::corvex
