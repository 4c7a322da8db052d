// SPDX-License-Identifier: MIT
// A card image as a sector map for `rfcard view`: per sector its access conditions and a line per
// block with its bytes, characters and kind (card/block_kinds.h). In colour, blocks are coloured
// by kind and trailers by what their access bits leave open; the keys in trailers are hidden
// unless asked for.
#pragma once

#include <string>
#include <vector>

#include "tools/cardkit/card/dump_formats.h"
#include "tools/rfcard/cli/core_names.h"
#include "tools/rfcard/cli/json.h"

namespace rfcard {

struct MapStyle {
    bool colour = false;  // ANSI colours (a terminal, and NO_COLOR not set)
    bool showKeys = false;
};

// The map, ending with a legend of the kinds.
std::string SectorMap(const CardDump& dump, const MapStyle& style);
// The same as JSON, one object per sector: {"sector", "access_bytes", "trailer", "access",
// "blocks": [{"block", "kind", "data", "value"?, "address"?}]}.
std::vector<JsonObject> SectorMapJson(const CardDump& dump, bool showKeys);

}  // namespace rfcard
