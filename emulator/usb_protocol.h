// SPDX-License-Identifier: MIT
// The USB encoder's side of its binary protocol, as a pure core: request bytes in, replies out.
//
// Request: 0x00, opcode (0x80..0x8F), parameter 1, parameter 2, header check (8-bit sum of the
// four), then for some opcodes a body of N bytes and the body's 8-bit sum.
// Replies: acknowledgement 0x02 0x4F (refused: 0x02 0x4E); status byte 0x00 (refused: nonzero);
// data reply of N bytes and their 8-bit sum (refused: the check byte is wrong).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "emulator/encoder.h"
#include "emulator/faults.h"
#include "emulator/reply.h"

namespace rfenc::emu {

namespace usb_op {
inline constexpr std::uint8_t kLoadKey = 0x80;
inline constexpr std::uint8_t kLoadKeyAlt = 0x81;
inline constexpr std::uint8_t kCard = 0x82;
inline constexpr std::uint8_t kAuthenticate = 0x83;
inline constexpr std::uint8_t kRead = 0x84;
inline constexpr std::uint8_t kWrite = 0x85;
inline constexpr std::uint8_t kBeep = 0x86;
inline constexpr std::uint8_t kHalt = 0x87;
inline constexpr std::uint8_t kDisplay = 0x88;
inline constexpr std::uint8_t kRequest = 0x8D;
inline constexpr std::uint8_t kAnticoll = 0x8E;
inline constexpr std::uint8_t kSelect = 0x8F;
}  // namespace usb_op

inline constexpr std::uint8_t kAckFirst = 0x02;
inline constexpr std::uint8_t kAck = 0x4F;
inline constexpr std::uint8_t kNak = 0x4E;
inline constexpr std::uint8_t kUsbSak = 0x08;      // select answer of a 1K card
inline constexpr std::uint8_t kUsbAtqaLow = 0x04;  // request answer of a 1K card
inline constexpr std::uint8_t kUsbStatusRefused = 0x01;

struct UsbCounters {
    unsigned commands = 0;
    unsigned replies = 0;
    unsigned malformed = 0;
    unsigned beeps = 0;
    std::uint8_t lastBeep = 0;  // the beep byte of the last beep
};

// What the eight-digit display shows: the seven digit bytes and the magnitude byte last sent.
struct UsbDisplay {
    std::array<std::uint8_t, 7> digits{};
    std::uint8_t magnitude = 0;
    unsigned updates = 0;
};

// Body length (without its checksum) of an opcode; nothing for an opcode the encoder does not know.
std::optional<std::size_t> UsbBodyLength(std::uint8_t opcode);

FaultForms UsbFaultForms();

class UsbEncoderCore {
  public:
    explicit UsbEncoderCore(Encoder encoder = Encoder{}, FaultPlan faults = FaultPlan{});

    std::vector<Reply> Feed(std::span<const std::uint8_t> bytes);

    Encoder& GetEncoder() { return encoder_; }
    const Encoder& GetEncoder() const { return encoder_; }
    const UsbCounters& Counters() const { return counters_; }
    const UsbDisplay& Display() const { return display_; }
    bool TakeCardWritten();

  private:
    Bytes Handle(std::uint8_t opcode, std::uint8_t p1, std::uint8_t p2,
                 std::span<const std::uint8_t> body, bool bodyOk);

    Encoder encoder_;
    FaultPlan faults_;
    FaultForms forms_;
    UsbCounters counters_;
    UsbDisplay display_;
    bool cardWritten_ = false;
    Bytes pending_;
};

}  // namespace rfenc::emu
