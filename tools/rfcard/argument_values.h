// SPDX-License-Identifier: MIT
// The values rfcard's arguments carry, read from their text: numbers, blocks, codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/rfcard/access_bits.h"
#include "tools/rfcard/types.h"

namespace rfcard {

// The text as an error message shows it.
std::string Quoted(std::string_view text);

// Value parsers; each names what it wanted and what it got in *error.
std::optional<int> ParseBlockNumber(std::string_view text, std::string* error);
std::optional<Block> ParseBlockHex(std::string_view text, std::string* error);
std::optional<std::int32_t> ParseDisplayNumber(std::string_view text, std::string* error);
std::optional<LockCode> ParseLockCode(std::string_view text, std::string* error);
std::optional<AccessBytes> ParseAccessBytes(std::string_view text, std::string* error);
// A whole decimal number in [low, high], without sign or leading '+'.
std::optional<int> ParseIntInRange(std::string_view text, int low, int high);

}  // namespace rfcard
