// SPDX-License-Identifier: MIT
#include "tools/cardkit/card/card_image.h"

#include <algorithm>

#include "tools/cardkit/text/file_io.h"
#include "tools/cardkit/text/hex.h"

namespace cardkit {

std::optional<CardImage> ReadImageFile(const std::string& path, std::string* error) {
    const auto bytes = ReadFileBytes(path, kImageSize, error);
    if (!bytes) {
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
    return WritePrivateFile(
        path, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()), error);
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

std::string ViewHex(const Block& data, bool trailer, bool showKeys) {
    std::string text = ToHex(data);
    if (trailer && !showKeys) {
        for (std::size_t b = 0; b < kBlockSize; ++b) {
            if (IsKeyByte(b)) {
                text[2 * b] = text[2 * b + 1] = '*';
            }
        }
    }
    return text;
}

}  // namespace cardkit
