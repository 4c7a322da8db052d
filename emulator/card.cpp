// SPDX-License-Identifier: MIT
#include "emulator/card.h"

#include <algorithm>

namespace rfenc::emu {
namespace {

// Keeps a card as one 1024-byte image and maps blocks, trailers and keys to offsets in it. New and
// FromImage build the image; Read and Write serve a reader's view, while RawBlock and TrailerKey
// return what is stored, keys included. Key B starts at byte 6 + 4 = 10 of a trailer.
constexpr std::size_t kKeyBOffset = kKeySize + kTransportAccess.size();

// Manufacturer bytes behind the serial number and its check byte: SAK 0x08, ATQA 0x0004, then
// maker data.
constexpr std::array<std::uint8_t, 11> kMakerBytes{0x08, 0x04, 0x00, 0x62, 0x63, 0x64,
                                                   0x65, 0x66, 0x67, 0x68, 0x69};

std::size_t Offset(int block) {
    return static_cast<std::size_t>(block) * kBlockSize;
}

}  // namespace

Card Card::New(const Serial& serial) {
    Card card;
    std::copy(serial.begin(), serial.end(), card.image_.begin());
    // The check byte is the XOR of the serial number: A1, B2, C3, D4 gives 0x04. The 11 maker
    // bytes then fill bytes 5 to 15, the rest of block 0.
    card.image_[4] = static_cast<std::uint8_t>(serial[0] ^ serial[1] ^ serial[2] ^ serial[3]);
    std::copy(kMakerBytes.begin(), kMakerBytes.end(), card.image_.begin() + 5);
    for (int sector = 0; sector < kSectors; ++sector) {
        auto trailer = card.image_.begin() + static_cast<std::ptrdiff_t>(Offset(TrailerOf(sector)));
        std::copy(kTransportKey.begin(), kTransportKey.end(), trailer);
        std::copy(kTransportAccess.begin(), kTransportAccess.end(), trailer + kKeySize);
        std::copy(kTransportKey.begin(), kTransportKey.end(), trailer + kKeyBOffset);
    }
    return card;
}

std::optional<Card> Card::FromImage(std::span<const std::uint8_t> image) {
    if (image.size() != kImageSize) {
        return std::nullopt;
    }
    Card card;
    std::copy(image.begin(), image.end(), card.image_.begin());
    return card;
}

Serial Card::SerialNumber() const {
    return {image_[0], image_[1], image_[2], image_[3]};
}

Block Card::RawBlock(int block) const {
    Block out{};
    // A block out of range gives zeros rather than no value, so a caller cannot tell it from an
    // empty block. TrailerKey for sector 16 asks for block 67 and gets a zero key.
    if (block >= 0 && block < kBlocks) {
        auto from = image_.begin() + static_cast<std::ptrdiff_t>(Offset(block));
        std::copy(from, from + kBlockSize, out.begin());
    }
    return out;
}

std::optional<Block> Card::Read(int block) const {
    if (block < 0 || block >= kBlocks) {
        return std::nullopt;
    }
    Block out = RawBlock(block);
    if (IsTrailer(block)) {
        // Only the copy is masked, so the stored key A survives; the access bytes and key B stay
        // readable.
        std::fill(out.begin(), out.begin() + kKeySize, 0);
    }
    return out;
}

bool Card::Write(int block, const Block& data) {
    if (block <= 0 || block >= kBlocks) {
        return false;
    }
    std::copy(data.begin(), data.end(),
              image_.begin() + static_cast<std::ptrdiff_t>(Offset(block)));
    return true;
}

Key Card::TrailerKey(int sector, KeyType type) const {
    Block trailer = RawBlock(TrailerOf(sector));
    Key key{};
    auto from =
        trailer.begin() + (type == KeyType::kA ? 0 : static_cast<std::ptrdiff_t>(kKeyBOffset));
    std::copy(from, from + kKeySize, key.begin());
    return key;
}

}  // namespace rfenc::emu
