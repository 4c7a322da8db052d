// SPDX-License-Identifier: MIT
// The values rfcard's arguments carry, read from their text: numbers, blocks, codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/cardkit/card/access_bits.h"
#include "tools/cardkit/card/geometry.h"
#include "tools/cardkit/library/card_library.h"
#include "tools/cardkit/text/values.h"
#include "tools/rfcard/cli/core_names.h"

namespace rfcard {

// Value parsers; each names what it wanted and what it got in *error.
std::optional<int> ParseBlockNumber(std::string_view text, std::string* error);
std::optional<Block> ParseBlockHex(std::string_view text, std::string* error);
std::optional<std::int32_t> ParseDisplayNumber(std::string_view text, std::string* error);
std::optional<LockCode> ParseLockCode(std::string_view text, std::string* error);
std::optional<AccessBytes> ParseAccessBytes(std::string_view text, std::string* error);
// acl HEX: trailer bytes 6-8 as 6 hex digits, or as 8 the way card tools print an ACL: trailer
// bytes 5-8 (0FFF0780). Byte 5 is key A's last byte on a 1K card and holds no access bits here.
struct AclBytes {
    AccessBytes access{};
    std::optional<std::uint8_t> byte5;  // given in the 8-digit form
};
std::optional<AclBytes> ParseAclBytes(std::string_view text, std::string* error);
// Hex bytes of a COM-port device frame (at most 250); with `allowEmpty`, "" or "-" for none.
std::optional<std::vector<std::uint8_t>> ParseFrame(std::string_view what, std::string_view text,
                                                    bool allowEmpty, std::string* error);

// "dump takes 1 argument, got 2 (see rfcard dump --help)" when `got` is outside [low, high].
std::optional<std::string> WrongCount(std::string_view command, std::size_t got, std::size_t low,
                                      std::size_t high);

}  // namespace rfcard
