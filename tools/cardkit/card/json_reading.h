// SPDX-License-Identifier: MIT
// Reading the JSON files users bring (dumps, templates) with nlohmann-json: the whole text as one
// value with its nesting bounded, members looked up without exceptions, and every string wiped
// before the tree goes (these files hold keys). Errors say where the text went wrong, never what
// it held.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace cardkit {

using Json = nlohmann::json;

// Deeper than any dump or template; a hostile file nested further is refused.
inline constexpr int kMaxJsonDepth = 32;

// Parses the whole text as one JSON value; nothing, with where it went wrong, when it is not.
std::optional<Json> ParseJsonDocument(std::string_view content, std::string* reason);

// Overwrites the text of every string in the tree (a dump or a template may hold keys).
void WipeJsonStrings(Json& value);

// The member `name` of an object, or null.
const Json* JsonMember(const Json& object, const char* name);

// The text of a string value (empty for any other kind, which no hex field accepts).
std::string_view JsonText(const Json& value);

// A member name that is an index from 0 to count - 1: plain decimal without a leading zero.
std::optional<int> JsonIndex(std::string_view text, int count);

}  // namespace cardkit
