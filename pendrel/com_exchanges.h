// SPDX-License-Identifier: MIT
// The two exchanges with the COM-port device: request/reply (getdata) and header/data block
// (senddata). The caller composes the frames; these add the checksums, pace the bytes, receive
// and verify. Each starts by throwing away the bytes already waiting on the port; neither resets
// or closes it, and neither retries.
#pragma once

#include <cstdint>

#include "platform/os.h"

namespace rfenc::pendrel {

// Results of both exchanges.
inline constexpr std::int32_t kComOk = 0;
inline constexpr std::int32_t kComSendFailed = 2;  // a frame not written or not drained, a
                                                   // negative length or a null buffer
inline constexpr std::int32_t kComNoAnswer = 3;    // an awaited byte missing (senddata: also a
                                                   // data block written short)
inline constexpr std::int32_t kComBadAnswer = 4;   // reply checksum or acknowledgement wrong

// The acknowledgement both sides send: 0x02, 'O'.
inline constexpr std::uint8_t kAck0 = 0x02;
inline constexpr std::uint8_t kAck1 = 0x4F;

// A header whose byte 1 is this is followed by a data block of kFixedBlockLength bytes.
inline constexpr std::uint8_t kFixedBlockHeader = 0xC5;
inline constexpr std::size_t kFixedBlockLength = 10;

// Pacing, in milliseconds.
namespace com_timing {
inline constexpr os::DWORD kRequestFirstBytePause = 3;
inline constexpr os::DWORD kRequestDrainLimit = 1800;
inline constexpr os::DWORD kReplyByteWindow = 1800;
inline constexpr os::DWORD kAckPause = 9;
inline constexpr os::DWORD kHeaderDrainLimit = 1500;
inline constexpr os::DWORD kBeforeDataBlockPause = 10;
inline constexpr os::DWORD kBeforeAnswerPause = 11;
inline constexpr os::DWORD kAnswerByteWindow = 2550;
}  // namespace com_timing

// Stores the request checksum at request[requestLength], sends the request (its first byte
// through `firstByte`), receives replyLength + 1 bytes into `reply`, checks and acknowledges them.
std::int32_t GetData(std::int32_t requestLength, std::uint8_t* request, std::int32_t replyLength,
                     std::uint8_t* reply, os::Handle firstByte, os::Handle port);

// Stores both checksums, sends the header (its first byte through `firstByte`) and the data
// block, and receives the device's two-byte answer into data[0..1].
std::int32_t SendData(std::int32_t headerLength, std::uint8_t* header, std::int32_t dataLength,
                      std::uint8_t* data, os::Handle firstByte, os::Handle port);

}  // namespace rfenc::pendrel
