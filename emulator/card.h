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

#include "tools/cardkit/card/geometry.h"

namespace rfenc::emu {

// The card's geometry and factory state have one home, shared with the card core.
using cardkit::Block;
using cardkit::CardImage;
using cardkit::IsTrailer;
using cardkit::kBlocks;
using cardkit::kBlockSize;
using cardkit::kBlocksPerSector;
using cardkit::Key;
using cardkit::KeyType;
using cardkit::kImageSize;
using cardkit::kKeySize;
using cardkit::kSectors;
using cardkit::kTransportAccess;
using cardkit::kTransportKey;
using cardkit::SectorOf;
using cardkit::TrailerOf;

using Serial = std::array<std::uint8_t, 4>;
inline constexpr Serial kDefaultSerial{0xA1, 0xB2, 0xC3, 0xD4};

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
