// SPDX-License-Identifier: MIT
// The emulated contactless card: a 1K card of 16 sectors, 4 blocks of 16 bytes each.
//
// Block 0 holds the serial number, its check byte and maker bytes and cannot be written. Block 3
// of each sector is the trailer: key A (6 bytes), access bytes (4), key B (6). Reading a trailer
// shows key A as zeros, as real cards do.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace rfenc::emu {

inline constexpr int kSectors = 16;
inline constexpr int kBlocksPerSector = 4;
inline constexpr int kBlocks = kSectors * kBlocksPerSector;
inline constexpr std::size_t kBlockSize = 16;
inline constexpr std::size_t kKeySize = 6;
inline constexpr std::size_t kImageSize = kBlocks * kBlockSize;  // 1024

using Block = std::array<std::uint8_t, kBlockSize>;
using Key = std::array<std::uint8_t, kKeySize>;
using Serial = std::array<std::uint8_t, 4>;
using CardImage = std::array<std::uint8_t, kImageSize>;

enum class KeyType { kA, kB };

inline constexpr Key kTransportKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr std::array<std::uint8_t, 4> kTransportAccess{0xFF, 0x07, 0x80, 0x69};
inline constexpr Serial kDefaultSerial{0xA1, 0xB2, 0xC3, 0xD4};

constexpr bool IsTrailer(int block) {
    return block % kBlocksPerSector == kBlocksPerSector - 1;
}
constexpr int SectorOf(int block) {
    return block / kBlocksPerSector;
}
constexpr int TrailerOf(int sector) {
    return sector * kBlocksPerSector + kBlocksPerSector - 1;
}

class Card {
  public:
    // A new card: the given serial number, empty data blocks, transport keys and access bytes.
    static Card New(const Serial& serial = kDefaultSerial);
    // A card from a raw image (block i at offset 16 * i); nothing if the size is not 1024.
    static std::optional<Card> FromImage(std::span<const std::uint8_t> image);

    const CardImage& Image() const { return image_; }
    Serial SerialNumber() const;

    // What a reader sees: the stored block, with key A masked to zeros in trailers.
    // Nothing for a block number outside 0..63.
    std::optional<Block> Read(int block) const;
    // Stores a block; refuses block 0 and block numbers outside 0..63.
    bool Write(int block, const Block& data);
    // The key a trailer holds, for authentication.
    Key TrailerKey(int sector, KeyType type) const;
    // The raw stored block, trailer keys included (test inspection only; never logged).
    Block RawBlock(int block) const;

  private:
    CardImage image_{};
};

}  // namespace rfenc::emu
