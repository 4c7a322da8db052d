// SPDX-License-Identifier: MIT
// Card geometry and the small value types that travel between the tool's parts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace rfcard {

inline constexpr int kSectors = 16;
inline constexpr int kBlocksPerSector = 4;
inline constexpr int kBlocks = kSectors * kBlocksPerSector;
inline constexpr std::size_t kBlockSize = 16;
inline constexpr std::size_t kKeySize = 6;
inline constexpr std::size_t kImageSize = kBlocks * kBlockSize;  // 1024

using Block = std::array<std::uint8_t, kBlockSize>;
using Key = std::array<std::uint8_t, kKeySize>;
using CardImage = std::array<std::uint8_t, kImageSize>;
using LockCode = std::array<std::uint8_t, 3>;

enum class KeyType { kA, kB };

// The byte both libraries use to choose the key: 0 for key A, 4 for key B.
constexpr std::uint8_t KeyTypeByte(KeyType type) {
    return type == KeyType::kB ? 4 : 0;
}

constexpr int SectorOf(int block) {
    return block / kBlocksPerSector;
}
// Block 3 of each sector holds the keys and access bytes.
constexpr bool IsTrailer(int block) {
    return block % kBlocksPerSector == kBlocksPerSector - 1;
}

// The card serial number in the order the card sends it, and the 32-bit value the library
// returned (the two libraries pack the bytes in opposite orders).
struct CardSerial {
    std::array<std::uint8_t, 4> bytes{};
    std::uint32_t value = 0;
};

}  // namespace rfcard
