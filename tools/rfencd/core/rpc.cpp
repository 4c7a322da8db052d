// SPDX-License-Identifier: MIT
#include "tools/rfencd/core/rpc.h"

namespace rfencd {

const char* CodeName(int errorCode) {
    switch (errorCode) {
        case code::kParseError:
            return "parse_error";
        case code::kInvalidRequest:
            return "invalid_request";
        case code::kMethodNotFound:
            return "method_not_found";
        case code::kInvalidParams:
            return "invalid_params";
        case code::kInternalError:
            return "internal_error";
        case code::kBadRequest:
            return "bad_request";
        case code::kUnavailable:
            return "unavailable";
        case code::kNoCard:
            return "no_card";
        case code::kKeyRefused:
            return "key_refused";
        case code::kRefused:
            return "refused";
        case code::kNoAnswer:
            return "no_answer";
        case code::kPartial:
            return "partial";
        case code::kNotOffered:
            return "not_offered";
        case code::kFileError:
            return "file_error";
        case code::kBusy:
            return "busy";
        case code::kTimedOut:
            return "timed_out";
        case code::kOutcomeUnknown:
            return "outcome_unknown";
        case code::kNotAllowed:
            return "not_allowed";
        case code::kNoEncoder:
            return "no_encoder";
        case code::kUnauthorized:
            return "unauthorized";
        default:
            return "error";
    }
}

Json ResultResponse(const Json& id, Json result) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

Json ErrorResponse(const Json& id, int errorCode, std::string_view message, Json data) {
    Json details = data.is_object() ? std::move(data) : Json::object();
    details["reason"] = CodeName(errorCode);
    return Json{
        {"jsonrpc", "2.0"},
        {"id", id},
        {"error", {{"code", errorCode}, {"message", std::string(message)}, {"data", details}}}};
}

Json Notification(std::string_view method, Json params) {
    return Json{{"jsonrpc", "2.0"}, {"method", std::string(method)}, {"params", std::move(params)}};
}

}  // namespace rfencd
