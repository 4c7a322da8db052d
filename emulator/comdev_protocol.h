// SPDX-License-Identifier: MIT
// The COM-port device's side of its checksummed frames, as a pure core. Our own small command
// set (emulator/README.md):
//   request 0x01            -> reply 8 bytes: the device id (ASCII)
//   request 0x02            -> reply 4 bytes: the number of data blocks stored, most significant
//   first request 0x03            -> reply 10 bytes: the last data block stored under type 0xC5
//   header 0xA0 TYPE LEN    -> then a data block: 10 bytes when TYPE is 0xC5, else LEN bytes
// Every frame ends with the 8-bit sum of its bytes. A reply is followed by the host's 0x02 0x4F;
// a data block is answered 0x02 0x4F (0x02 0x4E when its checksum is wrong).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emulator/faults.h"
#include "emulator/reply.h"

namespace rfenc::emu {

namespace comdev {
inline constexpr std::uint8_t kGetId = 0x01;
inline constexpr std::uint8_t kGetCounter = 0x02;
inline constexpr std::uint8_t kGetBlock = 0x03;
inline constexpr std::uint8_t kHeader = 0xA0;
inline constexpr std::uint8_t kBlockType = 0xC5;
inline constexpr std::size_t kIdLength = 8;
inline constexpr std::size_t kCounterLength = 4;
inline constexpr std::size_t kBlockLength = 10;
inline constexpr std::size_t kHeaderLength = 3;
inline constexpr std::size_t kMaxMessage = 64;  // LEN above this is refused as malformed
}  // namespace comdev

using ComDeviceId = std::array<std::uint8_t, comdev::kIdLength>;
inline constexpr ComDeviceId kDefaultComDeviceId{'R', 'F', 'C', 'D', '0', '0', '0', '1'};

struct ComMessage {
    std::uint8_t type;
    Bytes data;
};

struct ComCounters {
    unsigned commands = 0;    // requests and headers taken
    unsigned replies = 0;     // replies and data-block answers produced (before faults)
    unsigned malformed = 0;   // bytes or frames thrown away
    unsigned acks = 0;        // host acknowledgements received after a reply
    unsigned missedAcks = 0;  // replies the host did not acknowledge
};

FaultForms ComDeviceFaultForms();

class ComDeviceCore {
  public:
    explicit ComDeviceCore(FaultPlan faults = FaultPlan{}, ComDeviceId id = kDefaultComDeviceId);

    std::vector<Reply> Feed(std::span<const std::uint8_t> bytes);

    const ComCounters& Counters() const { return counters_; }
    // Data blocks accepted, in order of arrival (type 0xC5 blocks included).
    const std::vector<ComMessage>& Messages() const { return messages_; }
    const std::array<std::uint8_t, comdev::kBlockLength>& LastBlock() const { return lastBlock_; }

  private:
    enum class State { kIdle, kAwaitAck, kAwaitData };

    // Each returns false when it needs more bytes.
    bool StepIdle(std::vector<Reply>& replies);
    bool StepAwaitAck();
    bool StepAwaitData(std::vector<Reply>& replies);
    void Send(Bytes bytes, std::vector<Reply>& replies);
    void Drop(std::size_t count);

    FaultPlan faults_;
    FaultForms forms_;
    ComDeviceId id_;
    ComCounters counters_;
    std::vector<ComMessage> messages_;
    std::array<std::uint8_t, comdev::kBlockLength> lastBlock_{};
    State state_ = State::kIdle;
    std::uint8_t dataType_ = 0;
    std::size_t dataLength_ = 0;
    Bytes pending_;
};

}  // namespace rfenc::emu
