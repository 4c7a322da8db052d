// SPDX-License-Identifier: MIT
// How rfcard shows a card image: sector by sector, a line per block.
#pragma once

#include <string>

#include "tools/cardkit/card/card_image.h"
#include "tools/rfcard/cli/core_names.h"

namespace rfcard {

// Sector by sector: one line per block with its hex bytes and printable characters; blocks not
// in `present` show as missing. Key A and key B in trailers show as ** unless `showKeys`.
std::string HexView(const CardImage& image, const BlockMask& present, bool showKeys = false);

}  // namespace rfcard
