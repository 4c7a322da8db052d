// SPDX-License-Identifier: MIT
#include "tests/rfencd/network/loopback_client.h"

#include <boost/asio/connect.hpp>

namespace rfencd::network_test {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

const tcp::endpoint Loopback(std::uint16_t port) {
    return tcp::endpoint(net::ip::make_address("127.0.0.1"), port);
}

std::string HostOf(std::uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

// Runs the asynchronous operation `start` begins on `context` for at most `limit`; its error,
// or timed_out. A socket's own receive time-out does not bound Asio's blocking reads (they wait
// again after it), so the limit is kept here: when it passes, `socket` is closed and the
// operation ends aborted.
template <typename Start>
beast::error_code RunFor(net::io_context& context, tcp::socket& socket, Milliseconds limit,
                         Start start) {
    bool done = false;
    beast::error_code error;
    start([&](beast::error_code result, std::size_t = 0) {
        done = true;
        error = result;
    });
    context.restart();
    context.run_for(limit);
    if (!done) {
        beast::error_code ignored;
        socket.close(ignored);
        context.restart();
        context.run();
        return net::error::timed_out;
    }
    return error;
}

// An error of a kept-alive connection that the other end had closed before the request.
bool ClosedBefore(const beast::error_code& error) {
    return error == http::error::end_of_stream || error == net::error::eof ||
           error == net::error::connection_reset || error == net::error::broken_pipe;
}

}  // namespace

Json Request(const Json& id, const std::string& method, Json params) {
    Json request{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.is_null()) {
        request["params"] = std::move(params);
    }
    return request;
}

int CodeOf(const Json& response) {
    if (response.contains("result")) {
        return 0;
    }
    if (response.contains("error") && response["error"].contains("code") &&
        response["error"]["code"].is_number_integer()) {
        return response["error"]["code"].get<int>();
    }
    return -1;
}

WsClient::WsClient(std::uint16_t port, Milliseconds receiveLimit)
    : ws_(context_), receiveLimit_(receiveLimit) {
    tcp::socket& socket = ws_.next_layer();
    const auto connected = RunFor(context_, socket, receiveLimit_, [&](auto done) {
        socket.async_connect(Loopback(port), [done](beast::error_code error) { done(error); });
    });
    if (connected) {
        return;
    }
    socket.set_option(tcp::no_delay(true));
    open_ = !RunFor(context_, socket, receiveLimit_,
                    [&](auto done) { ws_.async_handshake(HostOf(port), "/v1/ws", done); });
}

std::optional<std::uint64_t> WsClient::Hello(const std::string& token) {
    const auto answer = Call(Request("hello", "hello", {{"token", token}}));
    if (!answer || !answer->contains("result") || !(*answer)["result"].contains("connection")) {
        return std::nullopt;
    }
    return (*answer)["result"]["connection"].get<std::uint64_t>();
}

bool WsClient::Send(const Json& message) {
    if (!open_) {
        return false;
    }
    const std::string text = message.dump();
    ws_.text(true);
    open_ = !RunFor(context_, ws_.next_layer(), receiveLimit_,
                    [&](auto done) { ws_.async_write(net::buffer(text), done); });
    return open_;
}

std::optional<Json> WsClient::Receive() {
    if (!open_) {
        return std::nullopt;
    }
    beast::flat_buffer buffer;
    open_ = !RunFor(context_, ws_.next_layer(), receiveLimit_,
                    [&](auto done) { ws_.async_read(buffer, done); });
    if (!open_) {
        return std::nullopt;
    }
    Json message = Json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
    if (message.is_discarded()) {
        return std::nullopt;
    }
    return message;
}

std::optional<Json> WsClient::Call(const Json& request) {
    if (!Send(request)) {
        return std::nullopt;
    }
    return Receive();
}

void WsClient::Close() {
    if (open_) {
        RunFor(context_, ws_.next_layer(), receiveLimit_,
               [&](auto done) { ws_.async_close(websocket::close_code::normal, done); });
    }
    Drop();
}

void WsClient::Drop() {
    beast::error_code ignored;
    ws_.next_layer().close(ignored);
    open_ = false;
}

PostClient::PostClient(std::uint16_t port, std::string token, Milliseconds receiveLimit)
    : port_(port), token_(std::move(token)), receiveLimit_(receiveLimit) {}

bool PostClient::Connect() {
    socket_.emplace(context_);
    buffer_.clear();
    tcp::socket& socket = *socket_;
    const auto error = RunFor(context_, socket, receiveLimit_, [&](auto done) {
        socket.async_connect(Loopback(port_), [done](beast::error_code result) { done(result); });
    });
    if (error) {
        socket_.reset();
        return false;
    }
    socket.set_option(tcp::no_delay(true));
    return true;
}

void PostClient::Disconnect() {
    if (socket_) {
        beast::error_code ignored;
        socket_->close(ignored);
        socket_.reset();
    }
}

std::optional<Json> PostClient::Call(const Json& request, int* status) {
    if (status != nullptr) {
        *status = 0;
    }
    // A kept-alive connection the service closed meanwhile fails at once: once more, anew.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool fresh = !socket_;
        if (fresh && !Connect()) {
            return std::nullopt;
        }
        http::request<http::string_body> message{http::verb::post, "/v1/rpc", 11};
        message.set(http::field::host, HostOf(port_));
        message.set(http::field::authorization, "Bearer " + token_);
        message.set(http::field::content_type, "application/json");
        message.body() = request.dump();
        message.prepare_payload();
        http::response<http::string_body> response;
        auto error = RunFor(context_, *socket_, receiveLimit_,
                            [&](auto done) { http::async_write(*socket_, message, done); });
        if (!error) {
            error = RunFor(context_, *socket_, receiveLimit_,
                           [&](auto done) { http::async_read(*socket_, buffer_, response, done); });
        }
        if (error) {
            Disconnect();
            if (fresh || !ClosedBefore(error)) {
                return std::nullopt;
            }
            continue;
        }
        if (!response.keep_alive()) {
            Disconnect();
        }
        if (status != nullptr) {
            *status = static_cast<int>(response.result_int());
        }
        Json body = Json::parse(response.body(), nullptr, false);
        if (body.is_discarded()) {
            return std::nullopt;
        }
        return body;
    }
    return std::nullopt;
}

}  // namespace rfencd::network_test
