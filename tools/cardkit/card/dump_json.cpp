// SPDX-License-Identifier: MIT
#include "tools/cardkit/card/dump_json.h"

#include <nlohmann/json.hpp>

#include "tools/cardkit/text/hex.h"
#include "tools/cardkit/text/values.h"
#include "tools/cardkit/text/wipe.h"

namespace cardkit {

namespace {

using Json = nlohmann::json;

// Deeper than any dump; a hostile file nested further is refused.
constexpr int kMaxDepth = 32;

std::optional<int> IndexIn(std::string_view text, int count) {
    // Plain decimal without a leading zero: "07" is not an index.
    if (text.size() > 2 || (text.size() == 2 && text[0] == '0')) {
        return std::nullopt;
    }
    return ParseIntInRange(text, 0, count - 1);
}

// The member `name` of an object, or null.
const Json* Member(const Json& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// The text of a string value (empty for any other kind, which no hex field accepts).
std::string_view Text(const Json& value) {
    return value.is_string() ? std::string_view(value.get_ref<const std::string&>())
                             : std::string_view();
}

// Parses the whole text as one JSON value; nothing, with where it went wrong, when it is not.
std::optional<Json> ParseDocument(std::string_view content, std::string* reason) {
    bool tooDeep = false;
    const auto limitDepth = [&tooDeep](int depth, Json::parse_event_t, Json&) {
        tooDeep = tooDeep || depth > kMaxDepth;
        return !tooDeep;  // nothing more is kept once it is too deep
    };
    try {
        Json root = Json::parse(content.begin(), content.end(), limitDepth);
        if (tooDeep) {
            *reason = "nested too deeply";
            return std::nullopt;
        }
        return root;
    } catch (const Json::parse_error& e) {
        // The library's own message quotes the text it read, which may be a key.
        *reason = "not valid JSON at byte " + std::to_string(e.byte);
        return std::nullopt;
    } catch (const Json::exception&) {
        *reason = "a value JSON cannot hold (a number out of range)";
        return std::nullopt;
    }
}

// The text of every string in a parsed dump is wiped before the tree goes: a dump holds keys.
void WipeStrings(Json& value) {
    if (value.is_string()) {
        WipeAll(value.get_ref<std::string&>());
        return;
    }
    if (value.is_structured()) {
        for (Json& item : value) {
            WipeStrings(item);
        }
    }
}

std::optional<CardDump> DecodeRoot(const Json& root, const std::string& name, std::string* error) {
    if (!root.is_object()) {
        *error = name + ": a JSON dump is one object";
        return std::nullopt;
    }
    const Json* blocks = Member(root, "blocks");
    if (blocks == nullptr || !blocks->is_object()) {
        *error = name + ": no \"blocks\" object";
        return std::nullopt;
    }
    CardDump dump;
    for (const auto& [key, value] : blocks->items()) {
        const auto block = IndexIn(key, kBlocks);
        if (!block) {
            *error = name + ": \"blocks\" names a block other than 0 to 63";
            return std::nullopt;
        }
        const auto data = ParseHexArray<kBlockSize>(Text(value));
        if (!data) {
            *error = name + ": block " + std::to_string(*block) + " is not 32 hex digits";
            return std::nullopt;
        }
        PutBlock(&dump.image, *block, *data);
        dump.present[static_cast<std::size_t>(*block)] = true;
    }
    if (const Json* card = Member(root, "Card"); card != nullptr && card->is_object()) {
        if (const Json* uid = Member(*card, "UID"); uid != nullptr && uid->is_string()) {
            dump.serial = ParseHexArray<4>(Text(*uid));
            if (!dump.serial) {
                *error = name + ": Card.UID is not 8 hex digits (4 bytes)";
                return std::nullopt;
            }
        }
    }
    const Json* keys = Member(root, "SectorKeys");
    if (keys == nullptr || !keys->is_object()) {
        return dump;
    }
    for (const auto& [key, value] : keys->items()) {
        const auto sector = IndexIn(key, kSectors);
        if (!sector || !value.is_object()) {
            *error = name + ": \"SectorKeys\" names a sector other than 0 to 15";
            return std::nullopt;
        }
        const auto index = static_cast<std::size_t>(*sector);
        for (const auto& [field, slot] :
             {std::pair{"KeyA", &dump.keyA[index]}, std::pair{"KeyB", &dump.keyB[index]}}) {
            const Json* text = Member(value, field);
            if (text == nullptr || text->is_null()) {
                continue;
            }
            *slot = ParseHexArray<kKeySize>(Text(*text));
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
    std::optional<Json> root = ParseDocument(content, &reason);
    if (!root) {
        *error = name + " is not JSON: " + reason;
        return std::nullopt;
    }
    auto dump = DecodeRoot(*root, name, error);
    WipeStrings(*root);
    return dump;
}

}  // namespace cardkit
