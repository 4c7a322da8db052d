// SPDX-License-Identifier: MIT
// The server's connections: an accepted socket is an HTTP connection (keep-alive, one request at
// a time) until a request to /v1/ws upgrades it to a WebSocket. Each runs on a strand of its own.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <cstdint>
#include <memory>

#include "tools/rfencd/server/http_routes.h"
#include "tools/rfencd/server/server_shared.h"

namespace rfencd {

// Serves one accepted socket (on its own strand); `overLimit`: it is only told there are too
// many connections.
void ServeHttp(std::shared_ptr<ServerShared> shared, boost::asio::ip::tcp::socket socket,
               bool overLimit);

// Takes over a connection whose request asked for the WebSocket and passed the server's rules:
// accepts the handshake and waits for the hello. The connection keeps its number `id`.
void ServeWebSocket(std::shared_ptr<ServerShared> shared, boost::beast::tcp_stream stream,
                    HttpRequest request, std::uint64_t id);

// The most messages waiting to be sent to one WebSocket: a client that does not read them is
// dropped rather than let grow the queue.
inline constexpr std::size_t kSendQueueLimit = 256;

}  // namespace rfencd
