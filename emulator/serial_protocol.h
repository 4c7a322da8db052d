// SPDX-License-Identifier: MIT
// The serial encoder's side of its wire protocol, as a pure core: command bytes in, reply frames
// out. No I/O and no clock; the pty runner does the line work.
//
// Command frame: 0x10, length byte (the whole frame), code, payload as upper-case hex digits, and
// for codes 3, 4 and 9 two check digits (255 minus the payload's 8-bit sum); codes 2 and 6 carry
// a byte and its complement. In frames of up to 32 bytes every byte after the marker has an even
// parity bit in bit 7; the 39-byte write frame has none.
// Reply frame: 0x10, length byte, kind byte, data as upper-case hex digits, two check digits
// (255 minus the data's 8-bit sum).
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

inline constexpr std::uint8_t kFrameMarker = 0x10;
inline constexpr std::uint8_t kSerialFirmwareVersion = 0x12;

// Reply kinds of the serial encoder.
enum SerialReplyKind : std::uint8_t {
    kKindCard = 2,
    kKindNoCard = 3,
    kKindBlock = 4,
    kKindReadRefused = 5,
    kKindWritten = 6,
    kKindKeyLoaded = 7,
    kKindStatus = 8,
    kKindAuthenticated = 9,
    kKindHalted = 10,
};

struct SerialCounters {
    unsigned commands = 0;   // well-formed frames handled
    unsigned replies = 0;    // replies produced (before faults), refusals included
    unsigned malformed = 0;  // frames or stray bytes thrown away
    unsigned beeps = 0;
    unsigned clockSets = 0;
};

// A command frame as the encoder understood it.
struct SerialCommand {
    std::uint8_t code;
    std::vector<std::uint8_t> payload;  // raw bytes (without check)
};

// Builds a well-formed reply frame.
Bytes EncodeSerialReply(std::uint8_t kind, std::span<const std::uint8_t> data);

// Parses one complete command frame (marker included); nothing if it is malformed.
std::optional<SerialCommand> ParseSerialCommand(std::span<const std::uint8_t> frame);

// The reply faults of this protocol: corrupt makes the check fail on the host, kind sets the kind.
FaultForms SerialFaultForms();

class SerialEncoderCore {
  public:
    explicit SerialEncoderCore(Encoder encoder = Encoder{}, FaultPlan faults = FaultPlan{});

    // Takes bytes as they arrive (any split) and returns the replies to send, in order.
    std::vector<Reply> Feed(std::span<const std::uint8_t> bytes);

    Encoder& GetEncoder() { return encoder_; }
    const Encoder& GetEncoder() const { return encoder_; }
    const SerialCounters& Counters() const { return counters_; }
    // The six clock bytes last set (year, month, day, weekday, hour, minute), as received.
    const std::array<std::uint8_t, 6>& Clock() const { return clock_; }
    // True once after each successful block write (the caller saves the card then).
    bool TakeCardWritten();

  private:
    std::optional<Bytes> Handle(const SerialCommand& command);
    std::optional<std::size_t> NextFrameLength();

    Encoder encoder_;
    FaultPlan faults_;
    FaultForms forms_;
    SerialCounters counters_;
    std::array<std::uint8_t, 6> clock_{};
    bool cardWritten_ = false;
    Bytes pending_;
};

}  // namespace rfenc::emu
