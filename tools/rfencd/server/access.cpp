// SPDX-License-Identifier: MIT
#include "tools/rfencd/server/access.h"

#include <algorithm>
#include <cctype>

namespace rfencd {

namespace {

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

bool SameSecret(std::string_view given, std::string_view expected) {
    // Every byte of the expected secret is looked at, whatever was given.
    unsigned difference = given.size() == expected.size() ? 0U : 1U;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const unsigned char g =
            i < given.size() ? static_cast<unsigned char>(given[i]) : static_cast<unsigned char>(0);
        difference |= static_cast<unsigned>(g ^ static_cast<unsigned char>(expected[i]));
    }
    return difference == 0 && !expected.empty();
}

AccessRules::AccessRules(std::uint16_t port, std::vector<std::string> allowedOrigins,
                         std::string token)
    : port_(port), allowedOrigins_(std::move(allowedOrigins)), token_(std::move(token)) {
    const std::string suffix = ":" + std::to_string(port_);
    ownOrigins_ = {"http://127.0.0.1" + suffix, "http://localhost" + suffix,
                   "http://[::1]" + suffix};
}

bool AccessRules::HostAllowed(std::string_view host) const {
    std::string_view name = host;
    std::string_view portText;
    const std::size_t colon = host.rfind(':');
    // "[::1]" holds colons of its own: the port's colon comes after the closing bracket.
    if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
        name = host.substr(0, colon);
        portText = host.substr(colon + 1);
    }
    if (portText.empty()) {
        if (port_ != 80 || colon != std::string_view::npos) {
            return false;
        }
    } else if (portText != std::to_string(port_)) {
        return false;
    }
    return name == "127.0.0.1" || name == "[::1]" || EqualIgnoringCase(name, "localhost");
}

bool AccessRules::OriginAllowed(std::string_view origin) const {
    if (origin.empty()) {
        return false;
    }
    const auto matches = [origin](const std::string& allowed) { return allowed == origin; };
    return std::any_of(ownOrigins_.begin(), ownOrigins_.end(), matches) ||
           std::any_of(allowedOrigins_.begin(), allowedOrigins_.end(), matches);
}

bool AccessRules::BearerValid(std::string_view authorization) const {
    constexpr std::string_view kScheme = "Bearer ";
    if (authorization.size() < kScheme.size() ||
        !EqualIgnoringCase(authorization.substr(0, kScheme.size()), kScheme)) {
        return false;
    }
    return TokenValid(authorization.substr(kScheme.size()));
}

std::optional<std::string> AccessRules::HelloProblem(const Json& request) const {
    const auto method = request.find("method");
    if (method == request.end() || *method != "hello") {
        return "the first message must be the hello with the token";
    }
    if (!request.contains("id")) {
        return "the hello must have an id, to be answered";
    }
    const auto params = request.find("params");
    if (params == request.end() || !params->is_object()) {
        return "the hello carries no token (params.token)";
    }
    const auto token = params->find("token");
    if (token == params->end() || !token->is_string()) {
        return "the hello carries no token (params.token)";
    }
    if (!TokenValid(token->get_ref<const std::string&>())) {
        return "wrong token";
    }
    return std::nullopt;
}

}  // namespace rfencd
