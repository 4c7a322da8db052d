// SPDX-License-Identifier: MIT
#include "tools/cardkit/card/dump_json.h"

#include "tools/cardkit/card/json_reading.h"
#include "tools/cardkit/text/hex.h"

namespace cardkit {

namespace {

std::optional<CardDump> DecodeRoot(const Json& root, const std::string& name, std::string* error) {
    if (!root.is_object()) {
        *error = name + ": a JSON dump is one object";
        return std::nullopt;
    }
    const Json* blocks = JsonMember(root, "blocks");
    if (blocks == nullptr || !blocks->is_object()) {
        *error = name + ": no \"blocks\" object";
        return std::nullopt;
    }
    CardDump dump;
    for (const auto& [key, value] : blocks->items()) {
        const auto block = JsonIndex(key, kBlocks);
        if (!block) {
            *error = name + ": \"blocks\" names a block other than 0 to 63";
            return std::nullopt;
        }
        const auto data = ParseHexArray<kBlockSize>(JsonText(value));
        if (!data) {
            *error = name + ": block " + std::to_string(*block) + " is not 32 hex digits";
            return std::nullopt;
        }
        PutBlock(&dump.image, *block, *data);
        dump.present[static_cast<std::size_t>(*block)] = true;
    }
    if (const Json* card = JsonMember(root, "Card"); card != nullptr && card->is_object()) {
        if (const Json* uid = JsonMember(*card, "UID"); uid != nullptr && uid->is_string()) {
            dump.serial = ParseHexArray<4>(JsonText(*uid));
            if (!dump.serial) {
                *error = name + ": Card.UID is not 8 hex digits (4 bytes)";
                return std::nullopt;
            }
        }
    }
    const Json* keys = JsonMember(root, "SectorKeys");
    if (keys == nullptr || !keys->is_object()) {
        return dump;
    }
    for (const auto& [key, value] : keys->items()) {
        const auto sector = JsonIndex(key, kSectors);
        if (!sector || !value.is_object()) {
            *error = name + ": \"SectorKeys\" names a sector other than 0 to 15";
            return std::nullopt;
        }
        const auto index = static_cast<std::size_t>(*sector);
        for (const auto& [field, slot] :
             {std::pair{"KeyA", &dump.keyA[index]}, std::pair{"KeyB", &dump.keyB[index]}}) {
            const Json* text = JsonMember(value, field);
            if (text == nullptr || text->is_null()) {
                continue;
            }
            *slot = ParseHexArray<kKeySize>(JsonText(*text));
            if (!*slot) {
                *error = name + ": sector " + std::to_string(*sector) + " " + field +
                         " is not 12 hex digits";
                return std::nullopt;
            }
        }
    }
    return dump;
}

}  // namespace

std::string EncodeJsonDump(const CardDump& dump) {
    std::string text = "{\n  \"Created\": \"rfcard\",\n  \"FileType\": \"mfcard\",\n";
    if (dump.serial) {
        text += "  \"Card\": {\n    \"UID\": \"" + ToHex(*dump.serial) + "\"\n  },\n";
    }
    text += "  \"blocks\": {";
    bool first = true;
    for (int b = 0; b < kBlocks; ++b) {
        if (!dump.present[static_cast<std::size_t>(b)]) {
            continue;
        }
        text += std::string(first ? "\n" : ",\n") + "    \"" + std::to_string(b) + "\": \"" +
                ToHex(BlockOf(dump.image, b)) + "\"";
        first = false;
    }
    text += first ? "},\n" : "\n  },\n";
    text += "  \"SectorKeys\": {";
    first = true;
    for (int s = 0; s < kSectors; ++s) {
        const auto index = static_cast<std::size_t>(s);
        const int trailer = s * kBlocksPerSector + kBlocksPerSector - 1;
        const bool trailerPresent = dump.present[static_cast<std::size_t>(trailer)];
        if (!dump.keyA[index] && !dump.keyB[index] && !trailerPresent) {
            continue;
        }
        std::string fields;
        if (dump.keyA[index]) {
            fields += "      \"KeyA\": \"" + ToHex(*dump.keyA[index]) + "\"";
        }
        if (dump.keyB[index]) {
            fields += std::string(fields.empty() ? "" : ",\n") + "      \"KeyB\": \"" +
                      ToHex(*dump.keyB[index]) + "\"";
        }
        if (trailerPresent) {
            const Block block = BlockOf(dump.image, trailer);
            fields += std::string(fields.empty() ? "" : ",\n") + "      \"AccessConditions\": \"" +
                      ToHex(std::span(block).subspan(6, 4)) + "\"";
        }
        text += std::string(first ? "\n" : ",\n") + "    \"" + std::to_string(s) + "\": {\n" +
                fields + "\n    }";
        first = false;
    }
    text += first ? "}\n}\n" : "\n  }\n}\n";
    return text;
}

std::optional<CardDump> DecodeJsonDump(std::string_view content, const std::string& name,
                                       std::string* error) {
    std::string reason;
    std::optional<Json> root = ParseJsonDocument(content, &reason);
    if (!root) {
        *error = name + " is not JSON: " + reason;
        return std::nullopt;
    }
    auto dump = DecodeRoot(*root, name, error);
    WipeJsonStrings(*root);
    return dump;
}

}  // namespace cardkit
