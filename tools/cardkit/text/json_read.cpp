// SPDX-License-Identifier: MIT
#include "tools/cardkit/text/json_read.h"

#include <cstdint>

namespace cardkit {

namespace {

constexpr int kMaxDepth = 32;

class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<JsonValue> Document(std::string* error) {
        JsonValue value;
        if (!Value(&value, 0)) {
            *error = error_ + " (at byte " + std::to_string(pos_ + 1) + ")";
            return std::nullopt;
        }
        SkipSpace();
        if (pos_ != text_.size()) {
            *error = "text after the JSON value (at byte " + std::to_string(pos_ + 1) + ")";
            return std::nullopt;
        }
        return value;
    }

  private:
    bool Fail(const char* why) {
        if (error_.empty()) {
            error_ = why;
        }
        return false;
    }

    void SkipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }

    bool Literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) {
            return Fail("not a JSON value");
        }
        pos_ += word.size();
        return true;
    }

    bool Value(JsonValue* value, int depth) {
        if (depth > kMaxDepth) {
            return Fail("nested too deeply");
        }
        SkipSpace();
        if (pos_ >= text_.size()) {
            return Fail("the text ends where a value should be");
        }
        switch (text_[pos_]) {
            case '{':
                return Object(value, depth);
            case '[':
                return Array(value, depth);
            case '"':
                value->kind = JsonValue::Kind::kString;
                return String(&value->text);
            case 't':
                value->kind = JsonValue::Kind::kBool;
                value->boolean = true;
                return Literal("true");
            case 'f':
                value->kind = JsonValue::Kind::kBool;
                return Literal("false");
            case 'n':
                return Literal("null");
            default:
                value->kind = JsonValue::Kind::kNumber;
                return Number(&value->text);
        }
    }

    bool Object(JsonValue* value, int depth) {
        value->kind = JsonValue::Kind::kObject;
        ++pos_;
        SkipSpace();
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            return true;
        }
        while (true) {
            SkipSpace();
            if (pos_ >= text_.size() || text_[pos_] != '"') {
                return Fail("a member name (a string) was expected");
            }
            std::string name;
            if (!String(&name)) {
                return false;
            }
            SkipSpace();
            if (pos_ >= text_.size() || text_[pos_] != ':') {
                return Fail("':' was expected after a member name");
            }
            ++pos_;
            JsonValue member;
            if (!Value(&member, depth + 1)) {
                return false;
            }
            value->members.emplace_back(std::move(name), std::move(member));
            SkipSpace();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == '}') {
                ++pos_;
                return true;
            }
            return Fail("',' or '}' was expected");
        }
    }

    bool Array(JsonValue* value, int depth) {
        value->kind = JsonValue::Kind::kArray;
        ++pos_;
        SkipSpace();
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            return true;
        }
        while (true) {
            JsonValue item;
            if (!Value(&item, depth + 1)) {
                return false;
            }
            value->items.push_back(std::move(item));
            SkipSpace();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == ']') {
                ++pos_;
                return true;
            }
            return Fail("',' or ']' was expected");
        }
    }

    bool Hex4(std::uint32_t* code) {
        if (pos_ + 4 > text_.size()) {
            return Fail("a \\u escape is cut short");
        }
        *code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            int digit = -1;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            }
            if (digit < 0) {
                return Fail("a \\u escape needs four hex digits");
            }
            *code = *code * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    }

    static void AppendUtf8(std::string* out, std::uint32_t code) {
        if (code < 0x80) {
            out->push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (code >> 6)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (code >> 12)));
            out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (code >> 18)));
            out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    bool Escape(std::string* out) {
        if (pos_ >= text_.size()) {
            return Fail("the text ends inside a string");
        }
        const char c = text_[pos_++];
        switch (c) {
            case '"':
            case '\\':
            case '/':
                out->push_back(c);
                return true;
            case 'b':
                out->push_back('\b');
                return true;
            case 'f':
                out->push_back('\f');
                return true;
            case 'n':
                out->push_back('\n');
                return true;
            case 'r':
                out->push_back('\r');
                return true;
            case 't':
                out->push_back('\t');
                return true;
            case 'u': {
                std::uint32_t code = 0;
                if (!Hex4(&code)) {
                    return false;
                }
                if (code >= 0xD800 && code <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
                    const std::size_t back = pos_;
                    pos_ += 2;
                    std::uint32_t low = 0;
                    if (!Hex4(&low)) {
                        return false;
                    }
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        AppendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
                        return true;
                    }
                    pos_ = back;
                }
                if (code >= 0xDC80 && code <= 0xDCFF) {
                    // The escape our writer uses for a byte that is no UTF-8: the byte again.
                    out->push_back(static_cast<char>(code - 0xDC00));
                    return true;
                }
                AppendUtf8(out, code);
                return true;
            }
            default:
                return Fail("unknown escape in a string");
        }
    }

    bool String(std::string* out) {
        ++pos_;  // the opening quote
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') {
                return true;
            }
            if (c == '\\') {
                if (!Escape(out)) {
                    return false;
                }
                continue;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return Fail("a control character inside a string");
            }
            out->push_back(c);
        }
        return Fail("the text ends inside a string");
    }

    bool Number(std::string* out) {
        const std::size_t start = pos_;
        const auto digits = [&] {
            const std::size_t from = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
                ++pos_;
            }
            return pos_ > from;
        };
        if (pos_ < text_.size() && text_[pos_] == '-') {
            ++pos_;
        }
        if (!digits()) {
            return Fail("not a JSON value");
        }
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            if (!digits()) {
                return Fail("a number needs digits after '.'");
            }
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
                ++pos_;
            }
            if (!digits()) {
                return Fail("a number needs digits in its exponent");
            }
        }
        *out = std::string(text_.substr(start, pos_ - start));
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string error_;
};

}  // namespace

const JsonValue* JsonValue::Member(std::string_view name) const {
    const JsonValue* found = nullptr;
    for (const auto& [key, value] : members) {
        if (key == name) {
            found = &value;
        }
    }
    return found;
}

std::optional<JsonValue> ParseJson(std::string_view text, std::string* error) {
    return Parser(text).Document(error);
}

}  // namespace cardkit
