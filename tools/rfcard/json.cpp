#include "tools/rfcard/json.h"

#include <cstdio>

namespace rfcard {

std::string JsonQuote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x",
                                  static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// raw goes in unchecked, so callers must pass finished JSON. Keys are quoted but not compared, and
// adding one twice writes it twice.
JsonObject& JsonObject::AddRaw(std::string_view key, std::string raw) {
    fields_.push_back(JsonQuote(key) + ":" + std::move(raw));
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view value) {
    return AddRaw(key, JsonQuote(value));
}

JsonObject& JsonObject::Add(std::string_view key, std::int64_t value) {
    return AddRaw(key, std::to_string(value));
}

// A string literal converts to bool more readily than to string_view, so without the const char*
// overload in the header, text values would land here and print as true.
JsonObject& JsonObject::Add(std::string_view key, bool value) {
    return AddRaw(key, value ? "true" : "false");
}

JsonObject& JsonObject::Add(std::string_view key, const std::vector<int>& values) {
    std::string raw = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        raw += (i > 0 ? "," : "") + std::to_string(values[i]);
    }
    return AddRaw(key, raw + "]");
}

// The nested object is turned into text now; fields added to value afterwards do not appear in
// this one.
JsonObject& JsonObject::Add(std::string_view key, const JsonObject& value) {
    return AddRaw(key, value.Text());
}

JsonObject& JsonObject::AddStrings(std::string_view key, const std::vector<std::string>& values) {
    std::string raw = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        raw +=
            (i > 0 ? "," : "") + (values[i].empty() ? std::string("null") : JsonQuote(values[i]));
    }
    return AddRaw(key, raw + "]");
}

JsonObject& JsonObject::AddNull(std::string_view key) {
    return AddRaw(key, "null");
}

JsonObject& JsonObject::Add(std::string_view key, const std::vector<JsonObject>& values) {
    std::string raw = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        raw += (i > 0 ? "," : "") + values[i].Text();
    }
    return AddRaw(key, raw + "]");
}

// With no fields the loop adds nothing and the result is {}, still a valid object.
std::string JsonObject::Text() const {
    std::string text = "{";
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        text += (i > 0 ? "," : "") + fields_[i];
    }
    return text + "}";
}

}  // namespace rfcard
