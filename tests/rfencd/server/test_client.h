// SPDX-License-Identifier: MIT
// Blocking HTTP and WebSocket clients on loopback for the server's tests, with a receive time
// limit on the socket so that a fault shows as a failure, not a hang.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "tools/rfencd/core/rpc.h"

namespace rfencd::test {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

using Headers = std::map<std::string, std::string>;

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
HttpAnswer Request(std::uint16_t port, http::verb method, const std::string& target,
                   Headers headers = {}, const std::string& body = "");

// A connected socket with a receive time limit; `receiveBuffer` (bytes, 0: the system's
// choice) fixes the socket's receive buffer, so the system holds little for a client that does
// not read.
tcp::socket Connect(net::io_context& context, std::uint16_t port, int receiveBuffer = 0);

// The answer to a WebSocket opening request to /v1/ws (status 101 when the server opens it); the
// connection is not used further.
HttpAnswer Upgrade(std::uint16_t port, Headers headers = {});

class WsClient {
  public:
    // Opens the WebSocket (Open() says whether it did).
    explicit WsClient(std::uint16_t port, Headers headers = {}, int receiveBuffer = 0);
    bool Open() const { return open_; }
    void SendText(const std::string& text);
    // The next message; nothing when the connection closed (closeCode() says how) or failed.
    std::optional<std::string> Receive();
    std::optional<Json> ReceiveJson();
    // Sends the hello with `token` and returns its answer.
    std::optional<Json> Hello(const std::string& token, Json id = 1);
    int CloseCode() const { return closeCode_; }

  private:
    net::io_context context_;
    websocket::stream<tcp::socket> ws_;
    bool open_ = false;
    int closeCode_ = 0;
};

}  // namespace rfencd::test
