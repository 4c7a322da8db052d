// SPDX-License-Identifier: MIT
// The three forms of a card dump file:
//   raw   1024 bytes, block n at offset 16*n (.bin, .mfd: the form most tools and the emulators
//         use; any other extension too)
//   eml   text, 64 lines of 32 hex digits, block n on line n+1 (.eml)
//   json  one object (.json): "Card": {"UID"}, "blocks": {"0": hex, ...} (a block the dump could
//         not read is left out), "SectorKeys": {"n": {"KeyA", "KeyB", "AccessConditions"}} with
//         the keys that are known; the field names other card tools use for this form.
// A dump file is the card, keys included: every one is created with mode 0600.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/cardkit/card/card_image.h"
#include "tools/cardkit/card/geometry.h"

namespace cardkit {

enum class DumpFormat { kRaw, kEml, kJson };

const char* DumpFormatName(DumpFormat format);  // "raw", "eml", "json"
// raw (also bin, mfd), eml or json; nothing for any other name.
std::optional<DumpFormat> DumpFormatFromName(std::string_view name);
// The form a path's extension names (.eml, .json; everything else raw), unless one is chosen.
DumpFormat DumpFormatFor(const std::string& path, std::optional<DumpFormat> chosen);

// The most bytes a dump file may hold (a JSON dump with every field is far smaller).
inline constexpr std::size_t kMaxDumpFileBytes = 256 * 1024;

struct CardDump {
    CardDump() = default;
    CardDump(const CardDump&) = default;
    CardDump& operator=(const CardDump&) = default;
    ~CardDump();  // wipes the image and keys

    CardImage image{};
    BlockMask present{};  // the blocks the file holds
    std::optional<std::array<std::uint8_t, 4>> serial;
    std::array<std::optional<Key>, kSectors> keyA{}, keyB{};  // known keys, per sector
};

std::string EncodeDump(const CardDump& dump, DumpFormat format);
// `name` names the file in errors; an error never shows the file's content.
std::optional<CardDump> DecodeDump(std::string_view content, DumpFormat format,
                                   const std::string& name, std::string* error);

// Reads and writes (0600, atomically; "-" for standard input / output is the caller's) a dump.
std::optional<CardDump> ReadDumpFile(const std::string& path, std::optional<DumpFormat> chosen,
                                     std::string* error);
bool WriteDumpFile(const std::string& path, const CardDump& dump, DumpFormat format,
                   std::string* error);

}  // namespace cardkit
