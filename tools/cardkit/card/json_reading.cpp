// SPDX-License-Identifier: MIT
#include "tools/cardkit/card/json_reading.h"

#include "tools/cardkit/text/values.h"
#include "tools/cardkit/text/wipe.h"

namespace cardkit {

std::optional<Json> ParseJsonDocument(std::string_view content, std::string* reason) {
    bool tooDeep = false;
    const auto limitDepth = [&tooDeep](int depth, Json::parse_event_t, Json&) {
        tooDeep = tooDeep || depth > kMaxJsonDepth;
        return !tooDeep;  // nothing more is kept once it is too deep
    };
    try {
        Json root = Json::parse(content.begin(), content.end(), limitDepth);
        if (tooDeep) {
            WipeJsonStrings(root);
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

void WipeJsonStrings(Json& value) {
    if (value.is_string()) {
        WipeAll(value.get_ref<std::string&>());
        return;
    }
    if (value.is_structured()) {
        for (Json& item : value) {
            WipeJsonStrings(item);
        }
    }
}

const Json* JsonMember(const Json& object, const char* name) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

std::string_view JsonText(const Json& value) {
    return value.is_string() ? std::string_view(value.get_ref<const std::string&>())
                             : std::string_view();
}

std::optional<int> JsonIndex(std::string_view text, int count) {
    if (text.size() > 2 || (text.size() == 2 && text[0] == '0')) {
        return std::nullopt;
    }
    return ParseIntInRange(text, 0, count - 1);
}

}  // namespace cardkit
