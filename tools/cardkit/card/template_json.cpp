// SPDX-License-Identifier: MIT
#include "tools/cardkit/card/template_json.h"

#include <algorithm>
#include <initializer_list>

#include "tools/cardkit/card/json_reading.h"
#include "tools/cardkit/text/file_io.h"
#include "tools/cardkit/text/hex.h"
#include "tools/cardkit/text/wipe.h"

namespace cardkit {

namespace {

// A member name as an error shows it: cut to what helps find it, and not at all when it holds a
// run of 12 hex digits (a key put where a name belongs).
std::string Shown(std::string_view name) {
    if (HoldsKeyDigits(name)) {
        return "(a name that looks like a key)";
    }
    std::string shown;
    for (const char c : name.substr(0, 32)) {
        shown += (c >= ' ' && c <= '~') ? c : '?';
    }
    return "'" + shown + (name.size() > 32 ? "...'" : "'");
}

class Reader {
  public:
    Reader(const std::string& name, std::string* error) : name_(name), error_(error) {}

    bool Fail(const std::string& what) {
        *error_ = name_ + ": " + what;
        return false;
    }

    // The object's members are all among `known`.
    bool OnlyKnown(const Json& object, const std::string& where,
                   std::initializer_list<const char*> known) {
        for (const auto& [member, value] : object.items()) {
            bool found = false;
            for (const char* k : known) {
                found = found || member == k;
            }
            if (!found) {
                return Fail(where + "unknown member " + Shown(member));
            }
        }
        return true;
    }

    bool Blocks(const Json& blocks, CardTemplate* card) {
        if (!blocks.is_object()) {
            return Fail("\"blocks\" is not an object of block numbers");
        }
        for (const auto& [member, value] : blocks.items()) {
            const auto block = JsonIndex(member, kBlocks);
            if (!block) {
                return Fail("\"blocks\" names " + Shown(member) + ", not a block from 1 to 63");
            }
            const std::string where = "block " + std::to_string(*block);
            if (*block == 0) {
                return Fail(where + " holds the serial number and maker data and is never written");
            }
            if (IsTrailer(*block)) {
                return Fail(where + " is sector " + std::to_string(SectorOf(*block)) +
                            "'s trailer: give it under \"trailers\" by its keys' names");
            }
            const auto data = ParseHexArray<kBlockSize>(JsonText(value));
            if (!data) {
                return Fail(where + " is not 32 hex digits");
            }
            card->blocks[static_cast<std::size_t>(*block)] = *data;
        }
        return true;
    }

    bool Trailer(const Json& value, int sector, TrailerTemplate* trailer) {
        const std::string where = "trailer of sector " + std::to_string(sector) + ": ";
        if (!value.is_object()) {
            return Fail(where + "not an object with key_a, key_b, access, user_byte");
        }
        if (!OnlyKnown(value, where, {"key_a", "key_b", "access", "user_byte"})) {
            return false;
        }
        for (const auto& [field, slot] :
             {std::pair{"key_a", &trailer->keyA}, std::pair{"key_b", &trailer->keyB}}) {
            const Json* name = JsonMember(value, field);
            if (name == nullptr) {
                return Fail(where + "no " + field + " (the name of a key)");
            }
            if (!name->is_string() || !IsKeyName(JsonText(*name))) {
                return Fail(where + field + " is not a key name (" + kKeyNameRule + ")");
            }
            *slot = std::string(JsonText(*name));
        }
        if (const Json* access = JsonMember(value, "access")) {
            const auto bytes = ParseHexArray<3>(JsonText(*access));
            if (!bytes) {
                return Fail(where + "access is not 6 hex digits (trailer bytes 6-8)");
            }
            trailer->access = *bytes;
        }
        if (const Json* user = JsonMember(value, "user_byte")) {
            const auto byte = ParseHexArray<1>(JsonText(*user));
            if (!byte) {
                return Fail(where + "user_byte is not 2 hex digits (trailer byte 9)");
            }
            trailer->userByte = (*byte)[0];
        }
        return true;
    }

    bool Trailers(const Json& trailers, CardTemplate* card) {
        if (!trailers.is_object()) {
            return Fail("\"trailers\" is not an object of sector numbers");
        }
        for (const auto& [member, value] : trailers.items()) {
            const auto sector = JsonIndex(member, kSectors);
            if (!sector) {
                return Fail("\"trailers\" names " + Shown(member) + ", not a sector from 0 to 15");
            }
            TrailerTemplate trailer;
            if (!Trailer(value, *sector, &trailer)) {
                return false;
            }
            card->trailers[static_cast<std::size_t>(*sector)] = trailer;
        }
        return true;
    }

    bool Keys(const Json& keys, NamedKeys* named) {
        if (!keys.is_object()) {
            return Fail("\"keys\" is not an object of key names");
        }
        for (const auto& [member, value] : keys.items()) {
            if (!IsKeyName(member)) {
                return Fail("\"keys\" holds " + Shown(member) + ", not a key name (" +
                            kKeyNameRule + ")");
            }
            auto key = ParseHexArray<kKeySize>(JsonText(value));
            if (!key) {
                return Fail("key " + Shown(member) + " is not 12 hex digits");
            }
            named->Set(member, *key);
            WipeAll(*key);
        }
        return true;
    }

    std::optional<TemplateFile> Root(const Json& root) {
        if (!root.is_object()) {
            Fail("a template is one JSON object");
            return std::nullopt;
        }
        if (!OnlyKnown(root, "", {"description", "blocks", "trailers", "keys"})) {
            return std::nullopt;
        }
        TemplateFile file;
        if (const Json* description = JsonMember(root, "description")) {
            if (!description->is_string()) {
                Fail("\"description\" is not text");
                return std::nullopt;
            }
            file.description = std::string(JsonText(*description));
        }
        const Json* blocks = JsonMember(root, "blocks");
        const Json* trailers = JsonMember(root, "trailers");
        if (blocks == nullptr && trailers == nullptr) {
            Fail("no \"blocks\" and no \"trailers\": the template writes nothing");
            return std::nullopt;
        }
        if ((blocks != nullptr && !Blocks(*blocks, &file.card)) ||
            (trailers != nullptr && !Trailers(*trailers, &file.card))) {
            return std::nullopt;
        }
        if (const Json* keys = JsonMember(root, "keys");
            keys != nullptr && !Keys(*keys, &file.keys)) {
            return std::nullopt;
        }
        // Empty "blocks" and "trailers" name nothing to write either; such a file would not
        // read back from what the writer makes of it.
        if (std::none_of(file.card.blocks.begin(), file.card.blocks.end(),
                         [](const auto& block) { return block.has_value(); }) &&
            std::none_of(file.card.trailers.begin(), file.card.trailers.end(),
                         [](const auto& trailer) { return trailer.has_value(); })) {
            Fail("\"blocks\" and \"trailers\" name nothing: the template writes nothing");
            return std::nullopt;
        }
        return file;
    }

  private:
    const std::string& name_;
    std::string* error_;
};

}  // namespace

std::optional<TemplateFile> TemplateFromJson(const nlohmann::json& root, const std::string& name,
                                             std::string* error) {
    return Reader(name, error).Root(root);
}

std::optional<TemplateFile> DecodeTemplate(std::string_view text, const std::string& name,
                                           std::string* error) {
    std::string reason;
    std::optional<Json> root = ParseJsonDocument(text, &reason);
    if (!root) {
        *error = name + " is not JSON: " + reason;
        return std::nullopt;
    }
    auto file = TemplateFromJson(*root, name, error);
    WipeJsonStrings(*root);
    return file;
}

std::optional<TemplateFile> ReadTemplateFile(const std::string& path, std::string* error) {
    auto text = ReadFileBytes(path, kMaxTemplateFileBytes, error);
    if (!text) {
        return std::nullopt;
    }
    auto file = DecodeTemplate(
        *text, path == kStandardStream ? std::string("standard input") : path, error);
    WipeAll(*text);
    return file;
}

nlohmann::json TemplateToJson(const CardTemplate& card, const std::string& description) {
    Json root = Json::object();
    if (!description.empty()) {
        root["description"] = description;
    }
    Json blocks = Json::object();
    for (int b = 0; b < kBlocks; ++b) {
        if (const auto& data = card.blocks[static_cast<std::size_t>(b)]) {
            blocks[std::to_string(b)] = ToHex(*data);
        }
    }
    Json trailers = Json::object();
    for (int s = 0; s < kSectors; ++s) {
        if (const auto& trailer = card.trailers[static_cast<std::size_t>(s)]) {
            trailers[std::to_string(s)] = {{"key_a", trailer->keyA},
                                           {"key_b", trailer->keyB},
                                           {"access", ToHex(trailer->access)},
                                           {"user_byte", ToHex(std::array{trailer->userByte})}};
        }
    }
    if (!blocks.empty()) {
        root["blocks"] = std::move(blocks);
    }
    if (!trailers.empty()) {
        root["trailers"] = std::move(trailers);
    }
    return root;
}

}  // namespace cardkit
