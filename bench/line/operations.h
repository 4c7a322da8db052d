// SPDX-License-Identifier: MIT
// The operations the line benchmark times, the same for both libraries and their references.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace rfenc::bench {

enum class Operation { kCard, kAuthenticate, kLoadKey, kRead, kWrite, kDump };

// In this order each operation finds what it needs: the key loaded before authentication, the
// sector authenticated before reading and writing.
inline constexpr std::array<Operation, 6> kOperations{Operation::kCard,         Operation::kLoadKey,
                                                      Operation::kAuthenticate, Operation::kRead,
                                                      Operation::kWrite,        Operation::kDump};

inline constexpr std::string_view Name(Operation op) {
    switch (op) {
        case Operation::kCard:
            return "card detect";
        case Operation::kAuthenticate:
            return "authenticate";
        case Operation::kLoadKey:
            return "load key";
        case Operation::kRead:
            return "read block";
        case Operation::kWrite:
            return "write block";
        case Operation::kDump:
            return "64-block dump";
    }
    return "?";
}

// The operation's name on the command line.
inline constexpr std::string_view ShortName(Operation op) {
    switch (op) {
        case Operation::kCard:
            return "card";
        case Operation::kAuthenticate:
            return "auth";
        case Operation::kLoadKey:
            return "key";
        case Operation::kRead:
            return "read";
        case Operation::kWrite:
            return "write";
        case Operation::kDump:
            return "dump";
    }
    return "?";
}

// What every operation works on: sector 1 with the transport key, block 4 read, block 5 written.
inline constexpr std::uint8_t kSector = 1;
inline constexpr std::uint8_t kReadBlock = 4;
inline constexpr std::uint8_t kWriteBlock = 5;
inline constexpr std::array<std::uint8_t, 6> kKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr char kKeyHex[] = "FFFFFFFFFFFF";
// No zero byte: the serial encoder library refuses those in raw blocks.
inline constexpr std::array<std::uint8_t, 16> kBlockData{
    0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF1, 0xF2};
// A dump: for each of the 16 sectors a key load, an authentication and 4 block reads.
inline constexpr unsigned kSectors = 16;
inline constexpr unsigned kBlocksPerSector = 4;

// One side of a comparison: the library, or the reference host sending the same bytes.
class Host {
  public:
    virtual ~Host() = default;
    // One operation from start to end; false when anything failed.
    virtual bool Run(Operation op) = 0;
};

}  // namespace rfenc::bench
