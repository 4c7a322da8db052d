#include "tools/rfcard/card_image.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "tools/rfcard/hex.h"

namespace rfcard {

std::optional<CardImage> ReadImageFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return std::nullopt;
    }
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() != kImageSize) {
        *error = path + " holds " + std::to_string(bytes.size()) +
                 " bytes; a card image holds exactly 1024";
        return std::nullopt;
    }
    CardImage image{};
    for (std::size_t i = 0; i < kImageSize; ++i) {
        image[i] = static_cast<std::uint8_t>(bytes[i]);
    }
    return image;
}

bool WriteImageFile(const std::string& path, const CardImage& image, std::string* error) {
    const std::string temporary = path + ".tmp." + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
        out.flush();
        if (!out) {
            std::remove(temporary.c_str());
            *error = "cannot write " + path;
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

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

std::string HexView(const CardImage& image, const BlockMask& present) {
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
            for (std::size_t b = 0; b < kBlockSize; ++b) {
                out << ToHex(std::span(&data[b], 1)) << (b == 7 ? "  " : " ");
            }
            out << " |";
            for (std::uint8_t c : data) {
                out << (c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.');
            }
            out << "|";
            if (IsTrailer(block)) {
                out << "  trailer";
            }
            out << "\n";
        }
    }
    return out.str();
}

}  // namespace rfcard
