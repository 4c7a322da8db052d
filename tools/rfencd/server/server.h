// SPDX-License-Identifier: MIT
// The service's server: HTTP and WebSocket on one loopback port, the JSON-RPC 2.0 framing, and
// the rules of who may talk to the service. It hands the requests it lets in to a Dispatcher.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/rfencd/core/rpc.h"
#include "tools/rfencd/core/settings.h"

namespace rfencd {

struct ServiceIdentity {
    std::string version;            // GET /v1/info and the hello's answer
    std::function<Json()> summary;  // more for GET /v1/info, nothing secret (may be empty)
};

class Server {
  public:
    // Checks the settings (loopback addresses only, sound limits), reads the token file (made
    // first when there is none), listens and starts serving. Null, with the reason for the
    // administrator in *error, when it cannot. `dispatcher` must stay until Stop() returns.
    static std::unique_ptr<Server> Start(const ServerSettings& settings, Dispatcher& dispatcher,
                                         ServiceIdentity identity, std::string* error);
    ~Server();  // Stop()
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The port listened on (the one the settings chose, or the system's pick for 0).
    std::uint16_t Port() const;
    // The addresses listened on: "127.0.0.1", "::1".
    const std::vector<std::string>& Addresses() const;

    // Stops listening, closes every connection (WebSockets with 1001) and waits for them, at
    // most a few seconds; the Dispatcher hears of each connection's end before this returns.
    void Stop();

    struct Impl;

  private:
    explicit Server(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Why `address` is not one the service may listen on, or "" when it is (127.0.0.1 and ::1).
std::string ListenAddressProblem(const std::string& address);

}  // namespace rfencd
