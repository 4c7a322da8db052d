// SPDX-License-Identifier: MIT
// Blocking clients of a running rfencd on loopback, as a front desk's page and a local script
// talk to it: a WebSocket after its hello, and POST /v1/rpc on a kept-alive connection. Every
// read has a time limit on the socket, so that a service that does not answer shows as a
// failure, never as a hang.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "tools/rfencd/core/rpc.h"

namespace rfencd::network_test {

using Milliseconds = std::chrono::milliseconds;

// {"jsonrpc":"2.0","id":id,"method":method,"params":params} (params left out when null).
Json Request(const Json& id, const std::string& method, Json params = nullptr);
// The error code of a response, 0 for a result, -1 for something that is neither.
int CodeOf(const Json& response);

class WsClient {
  public:
    // Opens ws://127.0.0.1:PORT/v1/ws (Open() says whether it did); every read waits at most
    // `receiveLimit`.
    WsClient(std::uint16_t port, Milliseconds receiveLimit);
    bool Open() const { return open_; }
    // Sends the hello; the connection's number from its answer, or nothing.
    std::optional<std::uint64_t> Hello(const std::string& token);
    bool Send(const Json& message);
    // The next message; nothing when the connection closed, failed or the time limit passed.
    std::optional<Json> Receive();
    // Sends `request` and returns the next message (without events, the response to it).
    std::optional<Json> Call(const Json& request);
    // The closing handshake (1000), then the socket.
    void Close();
    // Closes the socket with no closing handshake, as a client that is killed or loses its
    // network does.
    void Drop();

  private:
    boost::asio::io_context context_;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
    Milliseconds receiveLimit_;
    bool open_ = false;
};

// POST /v1/rpc with the token, on one kept-alive connection, made again when the service has
// closed it.
class PostClient {
  public:
    PostClient(std::uint16_t port, std::string token, Milliseconds receiveLimit);
    // The response body as JSON; nothing when no answer came. *status gets the HTTP status.
    std::optional<Json> Call(const Json& request, int* status = nullptr);
    // Closes the connection; the next call opens a new one.
    void Disconnect();

  private:
    bool Connect();

    boost::asio::io_context context_;
    std::optional<boost::asio::ip::tcp::socket> socket_;
    boost::beast::flat_buffer buffer_;
    std::uint16_t port_;
    std::string token_;
    Milliseconds receiveLimit_;
};

}  // namespace rfencd::network_test
