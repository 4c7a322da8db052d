// SPDX-License-Identifier: MIT
#include "tools/rfencd/server/http_routes.h"

#include <boost/beast/websocket/rfc6455.hpp>

#include "tools/rfencd/server/message.h"
#include "tools/rfencd/server/static_page.h"

namespace rfencd {

namespace {

namespace websocket = boost::beast::websocket;

std::string_view Path(const HttpRequest& request) {
    const std::string_view target(request.target().data(), request.target().size());
    return target.substr(0, target.find_first_of("?#"));
}

std::string_view Field(const HttpRequest& request, http::field name) {
    const auto value = request[name];
    return {value.data(), value.size()};
}

// The headers of every answer; CORS only for a request whose Origin passed the rule.
void Finish(HttpResponse& response, const HttpRequest& request, bool originChecked) {
    response.version(request.version());
    response.set(http::field::server, "rfencd");
    response.set("X-Content-Type-Options", "nosniff");
    if (!response.count(http::field::cache_control)) {
        response.set(http::field::cache_control, "no-store");
    }
    const std::string_view origin = Field(request, http::field::origin);
    if (originChecked && !origin.empty()) {
        response.set(http::field::access_control_allow_origin, origin);
    }
    response.set(http::field::vary, "Origin");
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
}

HttpResponse Refuse(const HttpRequest& request, http::status status, std::string_view word,
                    std::string_view message, bool originChecked) {
    HttpResponse response{status, request.version()};
    response.set(http::field::content_type, "application/json");
    response.body() = Json{{"error", std::string(word)}, {"message", std::string(message)}}.dump(
        -1, ' ', false, Json::error_handler_t::replace);
    if (status == http::status::unauthorized) {
        response.set(http::field::www_authenticate, "Bearer realm=\"rfencd\"");
    }
    Finish(response, request, originChecked);
    return response;
}

Route Refused(const HttpRequest& request, http::status status, std::string_view word,
              std::string message, bool originChecked = true) {
    Route route;
    route.response = Refuse(request, status, word, message, originChecked);
    route.refusal = std::move(message);
    return route;
}

Route Respond(HttpResponse response) {
    Route route;
    route.response = std::move(response);
    return route;
}

Route MethodNotAllowed(const HttpRequest& request, std::string_view allowed) {
    Route route = Refused(request, http::status::method_not_allowed, "method_not_allowed",
                          std::string(Path(request)) + " takes " + std::string(allowed));
    route.response.set(http::field::allow, allowed);
    return route;
}

// The Host and Origin rules, which every request passes before anything else.
std::optional<Route> CheckCaller(const HttpRequest& request, const RouteContext& context) {
    const std::string_view host = Field(request, http::field::host);
    if (!context.access.HostAllowed(host)) {
        const std::string port = std::to_string(context.access.Port());
        return Refused(request, http::status::misdirected_request, "wrong_host",
                       "the Host header must name this service: 127.0.0.1:" + port +
                           ", localhost:" + port + " or [::1]:" + port,
                       false);
    }
    const std::string_view origin = Field(request, http::field::origin);
    if (!origin.empty() && !context.access.OriginAllowed(origin)) {
        return Refused(request, http::status::forbidden, "origin_not_allowed",
                       "pages from this origin may not use the service (the administrator "
                       "allows one with: rfencd allow ORIGIN)",
                       false);
    }
    return std::nullopt;
}

bool Authorized(const HttpRequest& request, const RouteContext& context) {
    return context.access.BearerValid(Field(request, http::field::authorization));
}

bool JsonBody(const HttpRequest& request) {
    std::string type(Field(request, http::field::content_type));
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) {
        type.pop_back();
    }
    for (char& c : type) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return type == "application/json";
}

// A preflight of a POST /v1/rpc from an allowed page: it may send Authorization and
// Content-Type.
Route Preflight(const HttpRequest& request) {
    if (Field(request, http::field::origin).empty()) {
        return Refused(request, http::status::bad_request, "not_a_preflight",
                       "a preflight names its Origin");
    }
    const std::string_view method = Field(request, http::field::access_control_request_method);
    if (method != "POST") {
        return Refused(request, http::status::forbidden, "method_not_allowed",
                       "/v1/rpc takes POST only");
    }
    HttpResponse response{http::status::no_content, request.version()};
    response.set(http::field::access_control_allow_methods, "POST");
    response.set(http::field::access_control_allow_headers, "Authorization, Content-Type");
    response.set(http::field::access_control_max_age, "600");
    // Chromium asks so before a public page may reach loopback.
    if (request.find("Access-Control-Request-Private-Network") != request.end()) {
        response.set("Access-Control-Allow-Private-Network", "true");
    }
    Finish(response, request, true);
    return Respond(std::move(response));
}

Route Call(const HttpRequest& request, const RouteContext& context) {
    if (!Authorized(request, context)) {
        return Refused(request, http::status::unauthorized, "unauthorized",
                       "send the service's token as Authorization: Bearer TOKEN");
    }
    if (!JsonBody(request)) {
        return Refused(request, http::status::unsupported_media_type, "not_json",
                       "send the request as Content-Type: application/json");
    }
    IncomingMessage incoming = ReadMessage(request.body());
    if (!incoming.ok()) {
        return Respond(JsonRpcAnswer(request, incoming.error));
    }
    Route route;
    route.kind = Route::Kind::kCall;
    route.call = std::move(incoming.request);
    route.notification = incoming.notification;
    return route;
}

Route Info(const HttpRequest& request, const RouteContext& context) {
    Json info{{"service", "rfencd"}, {"version", std::string(context.version)}};
    if (context.summary) {
        const Json summary = context.summary();
        if (summary.is_object()) {
            for (const auto& [name, value] : summary.items()) {
                if (!info.contains(name)) {
                    info[name] = value;
                }
            }
        }
    }
    HttpResponse response{http::status::ok, request.version()};
    response.set(http::field::content_type, "application/json");
    response.body() = info.dump(-1, ' ', false, Json::error_handler_t::replace);
    Finish(response, request, true);
    return Respond(std::move(response));
}

// 'self' takes the service's WebSocket on the name the page was loaded by, the others the
// loopback names besides. An IPv6 literal is no source a policy may hold (browsers ignore it with
// an error on every load), so a page loaded from [::1] reaches [::1] through 'self' alone.
std::string ContentSecurityPolicy(const RouteContext& context) {
    const std::string port = std::to_string(context.access.Port());
    return "default-src 'self'; connect-src 'self' ws://127.0.0.1:" + port +
           " ws://localhost:" + port +
           "; img-src 'self' data:; object-src 'none'; base-uri 'none'; form-action 'none'; "
           "frame-ancestors 'none'";
}

Route Page(const HttpRequest& request, const RouteContext& context) {
    if (request.method() != http::verb::get) {
        return MethodNotAllowed(request, "GET");
    }
    const std::string_view target(request.target().data(), request.target().size());
    auto file =
        context.settings.pageDir ? FindPageFile(*context.settings.pageDir, target) : std::nullopt;
    if (!file) {
        return Refused(request, http::status::not_found, "not_found",
                       "no such file here: " + std::string(Path(request).substr(0, 100)));
    }
    HttpResponse response{http::status::ok, request.version()};
    response.set(http::field::content_type, file->contentType);
    response.set("Content-Security-Policy", ContentSecurityPolicy(context));
    response.set("X-Frame-Options", "DENY");
    response.set("Referrer-Policy", "no-referrer");
    response.set(http::field::cache_control, "no-cache");
    response.body() = std::move(file->body);
    Finish(response, request, true);
    return Respond(std::move(response));
}

}  // namespace

Route RouteRequest(const HttpRequest& request, const RouteContext& context) {
    if (auto refused = CheckCaller(request, context)) {
        return std::move(*refused);
    }
    const std::string_view path = Path(request);
    if (path == "/v1/ws") {
        if (!websocket::is_upgrade(request)) {
            return Refused(request, http::status::upgrade_required, "websocket_only",
                           "/v1/ws is a WebSocket");
        }
        Route route;
        route.kind = Route::Kind::kUpgrade;
        return route;
    }
    if (websocket::is_upgrade(request)) {
        return Refused(request, http::status::not_found, "not_found", "the WebSocket is at /v1/ws");
    }
    if (path == "/v1/rpc") {
        if (request.method() == http::verb::options) {
            return Preflight(request);
        }
        if (request.method() != http::verb::post) {
            return MethodNotAllowed(request, "POST, OPTIONS");
        }
        return Call(request, context);
    }
    if (path == "/v1/info") {
        if (request.method() != http::verb::get) {
            return MethodNotAllowed(request, "GET");
        }
        return Info(request, context);
    }
    if (path == "/v1" || path.starts_with("/v1/")) {
        return Refused(request, http::status::not_found, "not_found",
                       "the service answers /v1/ws, /v1/rpc and /v1/info");
    }
    return Page(request, context);
}

Route RefuseAnyway(const HttpRequest& request, const RouteContext& context, http::status status,
                   std::string_view word, std::string message) {
    if (auto refused = CheckCaller(request, context)) {
        return std::move(*refused);
    }
    return Refused(request, status, word, std::move(message));
}

HttpResponse JsonRpcAnswer(const HttpRequest& request, const Json& response) {
    HttpResponse answer{response.is_null() ? http::status::no_content : http::status::ok,
                        request.version()};
    if (!response.is_null()) {
        answer.set(http::field::content_type, "application/json");
        answer.body() = response.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    Finish(answer, request, true);
    return answer;
}

}  // namespace rfencd
