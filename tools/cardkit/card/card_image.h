// SPDX-License-Identifier: MIT
// Card image files (1024 raw bytes, block n at offset 16 * n), its blocks, and a block as hex with
// the keys of a trailer hidden (no view shows a key unless asked).
#pragma once

#include <array>
#include <optional>
#include <string>

#include "tools/cardkit/card/geometry.h"

namespace cardkit {

using BlockMask = std::array<bool, kBlocks>;  // which blocks an image holds

std::optional<CardImage> ReadImageFile(const std::string& path, std::string* error);
// Writes through a temporary file in the same folder and renames it over `path`, so a failed
// write never leaves half an image behind.
bool WriteImageFile(const std::string& path, const CardImage& image, std::string* error);

Block BlockOf(const CardImage& image, int block);
void PutBlock(CardImage* image, int block, const Block& data);

// A block as hex for a view: in a trailer, key A and key B are * unless `showKeys`.
std::string ViewHex(const Block& data, bool trailer, bool showKeys);
// Whether byte `index` of a trailer belongs to key A or key B.
constexpr bool IsKeyByte(std::size_t index) {
    return index < 6 || index >= 10;
}

}  // namespace cardkit
