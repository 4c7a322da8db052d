// SPDX-License-Identifier: MIT
// Who may talk to the service, as rules on the parts of a request that decide it: the Host it
// names (DNS rebinding), the Origin of the page (the administrator's allow-list and the service's
// own page), and the per-install token (a Bearer header, or a WebSocket's hello). Pure checks:
// the transport calls them before any work is done.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/rfencd/core/rpc.h"

namespace rfencd {

// Compares in time that depends on the lengths only, never on where the first difference is.
bool SameSecret(std::string_view given, std::string_view expected);

class AccessRules {
  public:
    // `port`: the port actually listened on. `token`: the secret every client presents.
    AccessRules(std::uint16_t port, std::vector<std::string> allowedOrigins, std::string token);

    std::uint16_t Port() const { return port_; }

    // The Host header names this listener: 127.0.0.1:P, localhost:P or [::1]:P (P this port;
    // the name without a port only when P is 80, as browsers send it then).
    bool HostAllowed(std::string_view host) const;

    // The service's own page origins: http://127.0.0.1:P, http://localhost:P, http://[::1]:P.
    const std::vector<std::string>& OwnOrigins() const { return ownOrigins_; }
    // An exact match of an own origin or one the administrator allowed. "" (no Origin) is not
    // an origin: the caller lets requests without one through this rule.
    bool OriginAllowed(std::string_view origin) const;

    // "Bearer TOKEN" with this install's token.
    bool BearerValid(std::string_view authorization) const;
    bool TokenValid(std::string_view token) const { return SameSecret(token, token_); }

    // Why a WebSocket's first request is not the hello with this install's token, or nothing
    // when it is: {"jsonrpc":"2.0","id":ID,"method":"hello","params":{"token":"TOKEN"}}. The
    // reason never holds the token, given or expected.
    std::optional<std::string> HelloProblem(const Json& request) const;

  private:
    std::uint16_t port_;
    std::vector<std::string> allowedOrigins_;
    std::vector<std::string> ownOrigins_;
    std::string token_;
};

}  // namespace rfencd
