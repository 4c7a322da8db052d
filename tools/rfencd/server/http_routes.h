// SPDX-License-Identifier: MIT
// What the service does with one HTTP request, decided before any work: the Host rule first, then
// the Origin rule, then the route (/v1/ws, /v1/rpc, /v1/info, the page) and its own rules (the
// token, the method, the body). Each refusal is a status with a message in a small JSON body;
// answers to an allowed Origin name it exactly (CORS, Vary: Origin), never "*".
#pragma once

#include <boost/beast/http.hpp>
#include <functional>
#include <string>

#include "tools/rfencd/core/rpc.h"
#include "tools/rfencd/core/settings.h"
#include "tools/rfencd/server/access.h"

namespace rfencd {

namespace http = boost::beast::http;
using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

// The largest request header taken (request line and fields).
inline constexpr std::size_t kMaxHeaderBytes = 8 * 1024;

struct RouteContext {
    const ServerSettings& settings;
    const AccessRules& access;
    std::string_view version;
    const std::function<Json()>& summary;  // may be empty
};

struct Route {
    enum class Kind {
        kRespond,  // send `response`
        kUpgrade,  // accept the WebSocket handshake
        kCall,     // hand `call` to the Dispatcher, answer with JsonRpcAnswer()
    };
    Kind kind = Kind::kRespond;
    HttpResponse response;
    Json call;  // kCall: a request as Dispatcher::Call() takes it
    bool notification = false;
    std::string refusal;  // why, when `response` refuses: for the log
};

Route RouteRequest(const HttpRequest& request, const RouteContext& context);

// The answer to a POST /v1/rpc: the JSON-RPC response (204 and no body for a notification).
HttpResponse JsonRpcAnswer(const HttpRequest& request, const Json& response);

// A refusal that does not depend on what was asked (a body larger than the settings allow: 413;
// too many connections: 503): the Host and Origin rules still come first.
Route RefuseAnyway(const HttpRequest& request, const RouteContext& context, http::status status,
                   std::string_view word, std::string message);

}  // namespace rfencd
