// SPDX-License-Identifier: MIT
#include "tools/rfcard/commands/card_view.h"

#include <cstdio>
#include <sstream>

namespace rfcard {

std::string HexView(const CardImage& image, const BlockMask& present, bool showKeys) {
    std::ostringstream out;
    for (int sector = 0; sector < kSectors; ++sector) {
        out << "sector " << sector << "\n";
        for (int i = 0; i < kBlocksPerSector; ++i) {
            const int block = sector * kBlocksPerSector + i;
            char label[16];
            std::snprintf(label, sizeof label, "  %2d  ", block);
            out << label;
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
