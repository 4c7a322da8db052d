// SPDX-License-Identifier: MIT
// Blocking HTTP and WebSocket clients on loopback for the server's tests, with a receive time
// limit on the socket so that a fault shows as a failure, not a hang. Beast stays inside
// test_client.cpp: the tests that use them compile quickly.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tools/rfencd/core/rpc.h"

namespace rfencd::test {

using Headers = std::map<std::string, std::string>;

enum class Verb { kGet, kPost, kOptions, kDelete };

struct HttpAnswer {
    int status = 0;   // 0: no answer (the connection closed)
    Headers headers;  // names in lower case
    std::string body;
    std::string Header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
    Json JsonBody() const { return Json::parse(body, nullptr, false); }
};

// "Host" defaults to 127.0.0.1:PORT; a header given as "" is left out.
HttpAnswer Request(std::uint16_t port, Verb method, const std::string& target, Headers headers = {},
                   const std::string& body = "");

// The answer to a WebSocket opening request to /v1/ws (status 101 when the server opens it); the
// connection is not used further.
HttpAnswer Upgrade(std::uint16_t port, Headers headers = {});

// Sends `text` on a new connection and waits for the server to close it: true when it closed
// it (end of stream) within `limitSeconds`, with nothing sent back.
bool ServerCloses(std::uint16_t port, const std::string& text, int limitSeconds);

class WsClient {
  public:
    // Opens the WebSocket (Open() says whether it did). `receiveBuffer` (bytes, 0: the
    // system's choice) fixes the socket's receive buffer, so the system holds little for a
    // client that does not read.
    explicit WsClient(std::uint16_t port, Headers headers = {}, int receiveBuffer = 0);
    ~WsClient();
    WsClient(const WsClient&) = delete;
    WsClient& operator=(const WsClient&) = delete;

    bool Open() const;
    void SendText(const std::string& text);
    // The next message; nothing when the connection closed (CloseCode() says how) or failed.
    std::optional<std::string> Receive();
    std::optional<Json> ReceiveJson();
    // Sends the hello with `token` and returns its answer.
    std::optional<Json> Hello(const std::string& token, Json id = 1);
    int CloseCode() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rfencd::test
