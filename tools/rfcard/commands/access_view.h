// SPDX-License-Identifier: MIT
// How rfcard shows a sector's access conditions: text lines, one short line for a dump's view,
// and a JSON object.
#pragma once

#include <string>

#include "tools/cardkit/card/access_bits.h"
#include "tools/rfcard/cli/core_names.h"
#include "tools/rfcard/cli/json.h"

namespace rfcard {

// The decoded rights as text lines (one per block, then notes) and as a JSON object.
std::string AccessText(const AccessBytes& bytes, const AccessBits& bits);
JsonObject AccessJson(const AccessBytes& bytes, const AccessBits& bits);
// One short line for a dump's sector view, e.g. "data 000 000 000, trailer 001".
std::string AccessSummary(const AccessBits& bits);

}  // namespace rfcard
