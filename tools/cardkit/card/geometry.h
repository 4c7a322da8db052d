// SPDX-License-Identifier: MIT
// The card every part of rfenc works on: a 1K card of 16 sectors of 4 blocks of 16 bytes. Block 3
// of each sector is its trailer: key A (bytes 0-5), the access bytes (6-9), key B (10-15). A new
// card carries the transport key as key A and key B of every sector.
//
// The one home of these facts: the card core and the emulators' card model both use it. It
// depends on nothing but the standard library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace cardkit {

inline constexpr int kSectors = 16;
inline constexpr int kBlocksPerSector = 4;
inline constexpr int kBlocks = kSectors * kBlocksPerSector;
inline constexpr std::size_t kBlockSize = 16;
inline constexpr std::size_t kKeySize = 6;
inline constexpr std::size_t kImageSize = kBlocks * kBlockSize;  // 1024

using Block = std::array<std::uint8_t, kBlockSize>;
using Key = std::array<std::uint8_t, kKeySize>;
using CardImage = std::array<std::uint8_t, kImageSize>;

enum class KeyType { kA, kB };

constexpr int SectorOf(int block) {
    return block / kBlocksPerSector;
}
// Block 3 of each sector holds the keys and access bytes.
constexpr bool IsTrailer(int block) {
    return block % kBlocksPerSector == kBlocksPerSector - 1;
}
constexpr int TrailerOf(int sector) {
    return sector * kBlocksPerSector + kBlocksPerSector - 1;
}

// Where a trailer keeps key B and the access bytes (key A starts at byte 0).
inline constexpr std::size_t kAccessOffset = 6;
inline constexpr std::size_t kKeyBOffset = 10;

// The factory state of every sector: the transport key as key A and key B, and the access bytes
// FF 07 80 with the user byte 69 (data blocks 000, trailer 001).
inline constexpr Key kTransportKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr std::array<std::uint8_t, 4> kTransportAccess{0xFF, 0x07, 0x80, 0x69};

}  // namespace cardkit
