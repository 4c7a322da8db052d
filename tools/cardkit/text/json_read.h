// SPDX-License-Identifier: MIT
// A small JSON reader for the JSON card dumps users bring the whole text into a tree.
// Strict RFC 8259 grammar; nesting is bounded so a hostile file cannot exhaust the stack.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cardkit {

struct JsonValue {
    enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
    Kind kind = Kind::kNull;
    bool boolean = false;
    std::string text;  // a string's value, or a number's text as written
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;  // in file order

    // The member of that name (the last one when a name repeats), or null.
    const JsonValue* Member(std::string_view name) const;
    bool IsString() const { return kind == Kind::kString; }
    bool IsObject() const { return kind == Kind::kObject; }
};

// Parses `text`; nothing (and where and why in *error) when it is not one JSON value.
std::optional<JsonValue> ParseJson(std::string_view text, std::string* error);

}  // namespace cardkit
