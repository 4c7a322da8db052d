// SPDX-License-Identifier: MIT
// A small JSON object writer for --json output: one object, fields in the order added.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rfcard {

// The text as a JSON string literal, quotes included.
std::string JsonQuote(std::string_view text);

class JsonObject {
  public:
    JsonObject& Add(std::string_view key, std::string_view value);
    JsonObject& Add(std::string_view key, const char* value) {
        return Add(key, std::string_view(value));
    }
    JsonObject& Add(std::string_view key, std::int64_t value);
    JsonObject& Add(std::string_view key, int value) {
        return Add(key, static_cast<std::int64_t>(value));
    }
    JsonObject& Add(std::string_view key, bool value);
    JsonObject& Add(std::string_view key, const std::vector<int>& values);
    JsonObject& Add(std::string_view key, const JsonObject& value);
    // An array of strings; an empty string becomes null.
    JsonObject& AddStrings(std::string_view key, const std::vector<std::string>& values);
    JsonObject& AddNull(std::string_view key);
    JsonObject& AddObjects(std::string_view key, const std::vector<JsonObject>& values);

    std::string Text() const;  // {"a":1,"b":"x"}
    bool Empty() const { return fields_.empty(); }

  private:
    JsonObject& AddRaw(std::string_view key, std::string raw);
    std::vector<std::string> fields_;
};

}  // namespace rfcard
