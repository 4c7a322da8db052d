// SPDX-License-Identifier: MIT
// The local service's reading of one JSON-RPC message, as it comes off a WebSocket or out of a
// POST body, and the hello check of a WebSocket's first message: any bytes.
//
// Invariants: no crash, hang or unbounded memory on any input (nesting beyond the limit is
// refused); each message is either a request or an error response, never both; a request has
// the shape the Dispatcher is promised (jsonrpc "2.0", a string method, params an object or an
// array or absent, an id that is a string, a number or null, or none for a notification) and
// reads back the same from its own text; an error response is -32700 or -32600 with an id that
// is null or the message's own; the hello passes exactly for method "hello" with an id and this
// install's token, and no answer or reason ever holds the token.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "tools/rfencd/server/access.h"
#include "tools/rfencd/server/message.h"

using rfencd::Json;

namespace {

constexpr char kToken[] = "4f1c2a9d8e7b6a5f4c3d2e1f0a9b8c7d6e5f4a3b2c1d0e9f8a7b6c5d4e3f2a1b";

bool ValidId(const Json& id) {
    return id.is_string() || id.is_number() || id.is_null();
}

std::string Text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void CheckRequest(const Json& request, bool notification) {
    FUZZ_CHECK(request.is_object());
    FUZZ_CHECK(request.at("jsonrpc") == "2.0");
    FUZZ_CHECK(request.at("method").is_string());
    if (request.contains("params")) {
        FUZZ_CHECK(request["params"].is_object() || request["params"].is_array());
    }
    FUZZ_CHECK(notification == !request.contains("id"));
    if (!notification) {
        FUZZ_CHECK(ValidId(request["id"]));
    }
    const auto again = rfencd::ReadMessage(request.dump());
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again.request == request);
    FUZZ_CHECK(again.notification == notification);
}

void CheckHello(const Json& request) {
    static const rfencd::AccessRules rules(7519, {"https://pms.example"}, kToken);
    const auto problem = rules.HelloProblem(request);
    const auto params = request.find("params");
    const bool right = request["method"] == "hello" && request.contains("id") &&
                       params != request.end() && params->is_object() &&
                       params->contains("token") && (*params)["token"] == kToken;
    FUZZ_CHECK(problem.has_value() != right);
    if (problem) {
        FUZZ_CHECK(problem->find(kToken) == std::string::npos);
        FUZZ_CHECK(!problem->empty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const rfencd::IncomingMessage incoming = rfencd::ReadMessage(text);
    FUZZ_CHECK(incoming.ok() == incoming.error.is_null());
    FUZZ_CHECK(incoming.ok() != incoming.request.is_null());
    if (incoming.ok()) {
        CheckRequest(incoming.request, incoming.notification);
        CheckHello(incoming.request);
        return 0;
    }
    const Json& error = incoming.error;
    FUZZ_CHECK(error.at("jsonrpc") == "2.0");
    const int code = error.at("error").at("code");
    FUZZ_CHECK(code == rfencd::code::kParseError || code == rfencd::code::kInvalidRequest);
    FUZZ_CHECK(!error["error"]["message"].get<std::string>().empty());
    FUZZ_CHECK(ValidId(error.at("id")));
    if (!error["id"].is_null()) {
        // Only an id the message itself carries is named.
        const Json message = Json::parse(text.begin(), text.end(), nullptr, false);
        FUZZ_CHECK(message.is_object() && message.contains("id") && message["id"] == error["id"]);
    }
    FUZZ_CHECK(Text(error).find(kToken) == std::string::npos || text.find(kToken) != text.npos);
    return 0;
}
