// SPDX-License-Identifier: MIT
// The JSON form of a card template (card_template.h), one object:
//
//   {
//     "description": "room card, floor 3",                     optional, any text
//     "blocks":   { "4": "<32 hex digits>", ... },              data blocks, by number 1-63
//     "trailers": { "1": { "key_a": "room-a", "key_b": "room-b",
//                          "access": "FF0780", "user_byte": "69" }, ... }   by sector 0-15
//     "keys":     { "room-a": "<12 hex digits>", ... }          optional, see below
//   }
//
// A trailer names its keys; the names are resolved by the front end's key sources. "access" (the
// trailer's bytes 6-8, default FF0780) and "user_byte" (byte 9, default 69) may be left out.
// "keys" is there for a user who wants the key bytes in the template itself; a template without
// it holds no key. Anything else (an unknown member, block 0, a trailer among the blocks, a
// malformed value) is refused with the member's path, never with a value's text: a template
// may hold keys. Whether the names are known and the access bytes sound is CheckTemplate's
// (run/issue_card.h), once the keys are there.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "tools/cardkit/card/card_template.h"

namespace cardkit {

// The most bytes a template file may hold.
inline constexpr std::size_t kMaxTemplateFileBytes = 256 * 1024;

struct TemplateFile {
    std::string description;
    CardTemplate card;
    NamedKeys keys;  // the key bytes the template itself holds, by name (usually none)
};

// From a value parsed already (a service's request); `name` names it in errors ("template",
// "params.template"). The caller bounds the nesting of what it parsed.
std::optional<TemplateFile> TemplateFromJson(const nlohmann::json& root, const std::string& name,
                                             std::string* error);
// From the text of a template; `name` names it in errors (the file).
std::optional<TemplateFile> DecodeTemplate(std::string_view text, const std::string& name,
                                           std::string* error);
// From a file ("-": standard input).
std::optional<TemplateFile> ReadTemplateFile(const std::string& path, std::string* error);

// The JSON form of a template, its key names and never a key (a service shows what it issues).
nlohmann::json TemplateToJson(const CardTemplate& card, const std::string& description);

}  // namespace cardkit
