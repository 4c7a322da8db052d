// SPDX-License-Identifier: MIT
#include "tools/rfencd/server/message.h"

#include <string>

namespace rfencd {

namespace {

bool ValidId(const Json& id) {
    return id.is_string() || id.is_number() || id.is_null();
}

IncomingMessage Refused(int errorCode, const Json& id, std::string_view message) {
    IncomingMessage incoming;
    incoming.error = ErrorResponse(id, errorCode, message);
    return incoming;
}

// Parses without recursion (nlohmann's parser keeps its own stack) and notes the depth reached.
bool Parse(std::string_view text, Json* value, int* depth) {
    int deepest = 0;
    const Json::parser_callback_t note = [&deepest](int level, Json::parse_event_t, Json&) {
        if (level > deepest) {
            deepest = level;
        }
        return true;
    };
    *value = Json::parse(text.begin(), text.end(), note, /*allow_exceptions=*/false);
    *depth = deepest;
    return !value->is_discarded();
}

}  // namespace

Json ResponseId(const Json& message) {
    if (message.is_object()) {
        const auto id = message.find("id");
        if (id != message.end() && ValidId(*id)) {
            return *id;
        }
    }
    return nullptr;
}

IncomingMessage ReadMessage(std::string_view text) {
    Json value;
    int depth = 0;
    if (!Parse(text, &value, &depth)) {
        return Refused(code::kParseError, nullptr, "the message is not JSON");
    }
    if (value.is_array()) {
        return Refused(code::kInvalidRequest, nullptr,
                       "batches are not taken: send one request per message");
    }
    if (!value.is_object()) {
        return Refused(code::kInvalidRequest, nullptr, "a request is a JSON object");
    }
    const Json id = ResponseId(value);
    if (depth > kMaxMessageDepth) {
        return Refused(
            code::kInvalidRequest, id,
            "the request is nested deeper than " + std::to_string(kMaxMessageDepth) + " levels");
    }
    const auto version = value.find("jsonrpc");
    if (version == value.end() || *version != "2.0") {
        return Refused(code::kInvalidRequest, id, "\"jsonrpc\" must be \"2.0\"");
    }
    const auto method = value.find("method");
    if (method == value.end() || !method->is_string()) {
        return Refused(code::kInvalidRequest, id, "\"method\" must be a string");
    }
    const auto params = value.find("params");
    if (params != value.end() && !params->is_object() && !params->is_array()) {
        return Refused(code::kInvalidRequest, id, "\"params\" must be an object or an array");
    }
    const auto givenId = value.find("id");
    if (givenId != value.end() && !ValidId(*givenId)) {
        return Refused(code::kInvalidRequest, nullptr, "\"id\" must be a string, a number or null");
    }
    IncomingMessage incoming;
    incoming.notification = givenId == value.end();
    incoming.request = std::move(value);
    return incoming;
}

}  // namespace rfencd
