// SPDX-License-Identifier: MIT
#include "tools/rfcard/card_image.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "tools/rfcard/file_io.h"
#include "tools/rfcard/hex.h"

namespace rfcard {

// Moves 1024-byte card images between files, memory and text. Reading accepts a file only at
// exactly kImageSize bytes, so the block helpers can index the array without looking at its
// length. HexView walks the image sector by sector, fetches each present block through BlockOf and
// has ViewHex mask the key bytes. Both `error` and the image pointer of PutBlock are dereferenced
// as they come, so neither may be null.
std::optional<CardImage> ReadImageFile(const std::string& path, std::string* error) {
    const auto bytes = ReadFileBytes(path, kImageSize, error);
    if (!bytes) {
        // The oversize case is recognised by the wording of the reader's message, so the two texts
        // must change together. With other wording the reader's own message reaches the caller.
        if (error->find("larger than") != std::string::npos) {
            *error = path + " holds more than 1024 bytes; a card image holds exactly 1024";
        }
        return std::nullopt;
    }
    if (bytes->size() != kImageSize) {
        *error = path + " holds " + std::to_string(bytes->size()) +
                 " bytes; a card image holds exactly 1024";
        return std::nullopt;
    }
    CardImage image{};
    std::copy(bytes->begin(), bytes->end(), image.begin());
    return image;
}

bool WriteImageFile(const std::string& path, const CardImage& image, std::string* error) {
    // The view carries an explicit length because image bytes may be zero, which would end a C
    // string early.
    return WritePrivateFile(
        path, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()), error);
}

// Returns a copy, so later changes to the image don't show in it. `block` isn't checked and must
// be below kBlocks; block 5, for example, starts at offset 80.
Block BlockOf(const CardImage& image, int block) {
    Block data{};
    const auto offset = static_cast<std::size_t>(block) * kBlockSize;
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), kBlockSize, data.begin());
    return data;
}

void PutBlock(CardImage* image, int block, const Block& data) {
    const auto offset = static_cast<std::size_t>(block) * kBlockSize;
    std::copy(data.begin(), data.end(), image->begin() + static_cast<std::ptrdiff_t>(offset));
}

std::string ViewHex(const Block& data, bool trailer, bool showKeys) {
    std::string text = ToHex(data);
    if (trailer && !showKeys) {
        for (std::size_t b = 0; b < kBlockSize; ++b) {
            if (IsKeyByte(b)) {
                // Each byte takes two hex digits, so byte 10 is characters 20 and 21. Overwriting
                // in place keeps the length, which HexView relies on when it cuts the text into
                // pairs.
                text[2 * b] = text[2 * b + 1] = '*';
            }
        }
    }
    return text;
}

std::string HexView(const CardImage& image, const BlockMask& present, bool showKeys) {
    std::ostringstream out;
    for (int sector = 0; sector < kSectors; ++sector) {
        out << "sector " << sector << "\n";
        for (int i = 0; i < kBlocksPerSector; ++i) {
            const int block = sector * kBlocksPerSector + i;
            char label[16];
            std::snprintf(label, sizeof label, "  %2d  ", block);
            out << label;
            // The image bytes of a missing block are never shown, so filler can't be mistaken for
            // card data.
            if (!present[static_cast<std::size_t>(block)]) {
                out << "-- missing --\n";
                continue;
            }
            const Block data = BlockOf(image, block);
            const bool masked = IsTrailer(block) && !showKeys;
            const std::string hex = ViewHex(data, IsTrailer(block), showKeys);
            for (std::size_t b = 0; b < kBlockSize; ++b) {
                out << hex.substr(2 * b, 2) << (b == 7 ? "  " : " ");
            }
            out << " |";
            for (std::size_t b = 0; b < kBlockSize; ++b) {
                const std::uint8_t c = data[b];
                // The mask is tested first, since a key byte may be a printable character and
                // would otherwise show in this column. Bytes from 0x7F up print as a dot.
                out << (masked && IsKeyByte(b)  ? '*'
                        : c >= 0x20 && c < 0x7F ? static_cast<char>(c)
                                                : '.');
            }
            out << "|";
            if (IsTrailer(block)) {
                out << (masked ? "  trailer (keys hidden)" : "  trailer");
            }
            out << "\n";
        }
    }
    return out.str();
}

}  // namespace rfcard
