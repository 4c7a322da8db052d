// SPDX-License-Identifier: MIT
#include "tools/rfcard/commands/sector_map.h"

#include <cstdio>

#include "tools/cardkit/card/access_bits.h"
#include "tools/cardkit/card/block_kinds.h"
#include "tools/cardkit/text/hex.h"
#include "tools/rfcard/commands/access_view.h"

namespace rfcard {

namespace {

constexpr const char* kReset = "\033[0m";

const char* KindColour(BlockKind kind) {
    switch (kind) {
        case BlockKind::kMaker:
            return "\033[35m";  // magenta
        case BlockKind::kEmpty:
            return "\033[2m";  // dim
        case BlockKind::kValue:
            return "\033[36m";  // cyan
        case BlockKind::kData:
        case BlockKind::kTrailer:
            break;
    }
    return "";
}

const char* LockColour(TrailerLock lock) {
    switch (lock) {
        case TrailerLock::kOpen:
            return "\033[32m";  // green
        case TrailerLock::kKeyBOnly:
            return "\033[33m";  // yellow
        case TrailerLock::kFrozen:
            return "\033[31m";  // red
        case TrailerLock::kMalformed:
            break;
    }
    return "\033[1;31m";  // bold red
}

const char* LockText(TrailerLock lock) {
    switch (lock) {
        case TrailerLock::kOpen:
            return "trailer, open (key A may rewrite the access bits)";
        case TrailerLock::kKeyBOnly:
            return "trailer, key B only (only key B may rewrite the access bits)";
        case TrailerLock::kFrozen:
            return "trailer, frozen (no key may rewrite the access bits)";
        case TrailerLock::kMalformed:
            break;
    }
    return "trailer, MALFORMED access bits (the card refuses the sector)";
}

std::string Painted(const std::string& text, const char* colour, bool on) {
    return on && *colour != '\0' ? colour + text + kReset : text;
}

// What the block is, for the end of its line.
std::string KindText(int block, const Block& data) {
    const BlockKind kind = KindOf(block, data);
    if (kind == BlockKind::kTrailer) {
        return LockText(LockOf(data));
    }
    if (kind == BlockKind::kValue) {
        const ValueBlock value = *ValueOf(data);
        return "value " + std::to_string(value.value) + " (address " +
               std::to_string(value.address) + ")";
    }
    return BlockKindName(kind);
}

const char* ColourOf(int block, const Block& data) {
    const BlockKind kind = KindOf(block, data);
    return kind == BlockKind::kTrailer ? LockColour(LockOf(data)) : KindColour(kind);
}

std::string BlockLine(int block, const Block& data, const MapStyle& style) {
    const bool masked = IsTrailer(block) && !style.showKeys;
    const std::string hex = ViewHex(data, IsTrailer(block), style.showKeys);
    std::string bytes;
    for (std::size_t b = 0; b < kBlockSize; ++b) {
        bytes += hex.substr(2 * b, 2) + (b == 7 ? "  " : b + 1 < kBlockSize ? " " : "");
    }
    std::string characters;
    for (std::size_t b = 0; b < kBlockSize; ++b) {
        const std::uint8_t c = data[b];
        characters += masked && IsKeyByte(b)  ? '*'
                      : c >= 0x20 && c < 0x7F ? static_cast<char>(c)
                                              : '.';
    }
    char label[16];
    std::snprintf(label, sizeof label, "  %2d  ", block);
    return label + Painted(bytes, ColourOf(block, data), style.colour) + "  |" + characters +
           "|  " + Painted(KindText(block, data), ColourOf(block, data), style.colour);
}

// "access FF0780: data 000 000 000, trailer 001 (...)" for a sector whose trailer is there.
std::string AccessLine(const Block& trailer) {
    const AccessBytes bytes = AccessBytesOf(trailer);
    std::string error;
    const auto bits = DecodeAccessBytes(bytes, &error);
    return "access " + ToHex(bytes) + ": " +
           (bits ? AccessSummary(*bits) : "MALFORMED (inverted copies do not match)");
}

std::string Legend(bool colour) {
    return "kinds: " + Painted("maker", KindColour(BlockKind::kMaker), colour) + ", data, " +
           Painted("value", KindColour(BlockKind::kValue), colour) + ", " +
           Painted("empty", KindColour(BlockKind::kEmpty), colour) +
           "; trailers: " + Painted("open", LockColour(TrailerLock::kOpen), colour) + ", " +
           Painted("key B only", LockColour(TrailerLock::kKeyBOnly), colour) + ", " +
           Painted("frozen", LockColour(TrailerLock::kFrozen), colour) + ", " +
           Painted("malformed", LockColour(TrailerLock::kMalformed), colour);
}

}  // namespace

std::string SectorMap(const CardDump& dump, const MapStyle& style) {
    std::string out;
    for (int sector = 0; sector < kSectors; ++sector) {
        out += "sector " + std::to_string(sector);
        if (dump.present[static_cast<std::size_t>(TrailerOf(sector))]) {
            out += "  " + AccessLine(BlockOf(dump.image, TrailerOf(sector)));
        }
        out += "\n";
        for (int i = 0; i < kBlocksPerSector; ++i) {
            const int block = sector * kBlocksPerSector + i;
            if (!dump.present[static_cast<std::size_t>(block)]) {
                char label[16];
                std::snprintf(label, sizeof label, "  %2d  ", block);
                out +=
                    label +
                    Painted("-- not in the file --", KindColour(BlockKind::kEmpty), style.colour) +
                    "\n";
                continue;
            }
            out += BlockLine(block, BlockOf(dump.image, block), style) + "\n";
        }
    }
    return out + Legend(style.colour) + (style.showKeys ? "" : "; keys hidden (--show-keys)");
}

std::vector<JsonObject> SectorMapJson(const CardDump& dump, bool showKeys) {
    std::vector<JsonObject> sectors;
    for (int sector = 0; sector < kSectors; ++sector) {
        JsonObject entry;
        entry.Add("sector", sector);
        const int trailerBlock = TrailerOf(sector);
        if (dump.present[static_cast<std::size_t>(trailerBlock)]) {
            const Block trailer = BlockOf(dump.image, trailerBlock);
            const AccessBytes bytes = AccessBytesOf(trailer);
            entry.Add("access_bytes", ToHex(bytes));
            entry.Add("trailer", TrailerLockName(LockOf(trailer)));
            std::string error;
            if (const auto bits = DecodeAccessBytes(bytes, &error)) {
                entry.Add("access", AccessJson(bytes, *bits));
            }
        }
        std::vector<JsonObject> blocks;
        for (int i = 0; i < kBlocksPerSector; ++i) {
            const int block = sector * kBlocksPerSector + i;
            if (!dump.present[static_cast<std::size_t>(block)]) {
                continue;
            }
            const Block data = BlockOf(dump.image, block);
            JsonObject b;
            b.Add("block", block);
            b.Add("kind", BlockKindName(KindOf(block, data)));
            b.Add("data", ViewHex(data, IsTrailer(block), showKeys));
            if (const auto value = ValueOf(data);
                value && KindOf(block, data) == BlockKind::kValue) {
                b.Add("value", static_cast<std::int64_t>(value->value));
                b.Add("address", static_cast<int>(value->address));
            }
            blocks.push_back(b);
        }
        entry.AddObjects("blocks", blocks);
        sectors.push_back(entry);
    }
    return sectors;
}

}  // namespace rfcard
