// SPDX-License-Identifier: MIT
#include "tools/rfcard/cli/json.h"

#include <cstdio>

namespace rfcard {

namespace {

// The length of the well-formed UTF-8 sequence at text[i], or 0 when the bytes there are not one
// (stray continuation byte, overlong form, surrogate, above U+10FFFF, cut short).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

void AppendEscape(std::string& out, unsigned code) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
    out += escaped;
}

}  // namespace

std::string JsonQuote(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            if (const std::size_t length = Utf8SequenceLength(text, i); length > 0) {
                out.append(text.substr(i, length));
                i += length;
            } else {
                // A byte that is no UTF-8 (a file name in another encoding): U+DC00 + byte, the
                // escape that keeps the byte recoverable, so the output stays valid UTF-8.
                AppendEscape(out, 0xDC00u + u);
                ++i;
            }
            continue;
        }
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
                if (u < 0x20 || u == 0x7F) {
                    AppendEscape(out, u);
                } else {
                    out += c;
                }
        }
        ++i;
    }
    return out + "\"";
}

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

JsonObject& JsonObject::AddObjects(std::string_view key, const std::vector<JsonObject>& values) {
    std::string raw = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        raw += (i > 0 ? "," : "") + values[i].Text();
    }
    return AddRaw(key, raw + "]");
}

std::string JsonObject::Text() const {
    std::string text = "{";
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        text += (i > 0 ? "," : "") + fields_[i];
    }
    return text + "}";
}

}  // namespace rfcard
