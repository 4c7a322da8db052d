// SPDX-License-Identifier: MIT
// The texts keys come in, read into a key ring:
//   a key file    one line per key: 12 hex digits (a key of the type the caller names) or two
//                 keys "A B" (key A and key B; '-' for one not known). One key line serves every
//                 sector; 16 lines give sector n on key line n+1. A line NAME = KEY names a key
//                 for card templates (card_template.h) and is no sector's key line. Blank lines
//                 and lines starting with '#' are skipped.
//   a key list    candidate keys, one per line, each tried on every sector in turn
//   a dump        its SectorKeys, else its trailers' key bytes (a key of all zeros counts as
//                 unknown: a card reads key A as zeros)
//   one key       12 hex digits for every sector (an environment variable, a setting)
// A key is never echoed, logged or put in output: errors and reports name the line, never the
// key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/cardkit/card/card_template.h"
#include "tools/cardkit/card/dump_formats.h"
#include "tools/cardkit/card/geometry.h"
#include "tools/cardkit/card/key_ring.h"

namespace cardkit {

// The most bytes a key file or key list may hold.
inline constexpr std::size_t kMaxKeyFileBytes = 64 * 1024;

// Adds the keys of a key file's text to `ring` and its named keys to `named` (when given; else
// they are read and dropped); false (and the line, never its text, in *error) when the text is no
// key file. A file of named keys only is a key file without sector keys.
bool AddKeyFileText(std::string_view text, KeyType singleType, const std::string& source,
                    KeyRing* ring, std::string* error, NamedKeys* named = nullptr);
// Adds each key of a key list as a candidate of `type` for every sector.
bool AddKeyListText(std::string_view text, KeyType type, KeyRing* ring, std::string* error);
// Adds the keys a dump holds.
void AddDumpKeys(const CardDump& dump, const std::string& source, KeyRing* ring);
// Adds one key of 12 hex digits (around it only blanks) as a candidate for every sector, with
// `source` as its origin; the error names the source, never the text.
bool AddKeyVariable(std::string_view value, KeyType type, const std::string& source, KeyRing* ring,
                    std::string* error);

}  // namespace cardkit
