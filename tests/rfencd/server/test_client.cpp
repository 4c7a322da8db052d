// SPDX-License-Identifier: MIT
#include "tests/rfencd/server/test_client.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cctype>
#include <chrono>

namespace rfencd::test {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

constexpr int kReceiveLimitSeconds = 5;

void LimitReceive(tcp::socket& socket, int seconds) {
    timeval limit{};
    limit.tv_sec = seconds;
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

tcp::socket Connect(net::io_context& context, std::uint16_t port, int receiveBuffer = 0) {
    tcp::socket socket(context);
    socket.open(tcp::v4());
    if (receiveBuffer > 0) {
        socket.set_option(net::socket_base::receive_buffer_size(receiveBuffer));
    }
    socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    LimitReceive(socket, kReceiveLimitSeconds);
    return socket;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

http::verb BeastVerb(Verb method) {
    switch (method) {
        case Verb::kGet:
            return http::verb::get;
        case Verb::kPost:
            return http::verb::post;
        case Verb::kOptions:
            return http::verb::options;
        case Verb::kDelete:
            return http::verb::delete_;
    }
    return http::verb::get;
}

template <typename Message>
void SetHeaders(Message& message, std::uint16_t port, const Headers& headers) {
    message.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    for (const auto& [name, value] : headers) {
        if (value.empty()) {
            message.erase(name);
        } else {
            message.set(name, value);
        }
    }
}

}  // namespace

HttpAnswer Request(std::uint16_t port, Verb method, const std::string& target, Headers headers,
                   const std::string& body) {
    net::io_context context;
    tcp::socket socket = Connect(context, port);
    http::request<http::string_body> request{BeastVerb(method), target, 11};
    SetHeaders(request, port, headers);
    request.body() = body;
    request.prepare_payload();
    HttpAnswer answer;
    beast::error_code error;
    http::write(socket, request, error);
    if (error) {
        return answer;
    }
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    http::read(socket, buffer, parser, error);
    if (error) {
        return answer;
    }
    const auto& response = parser.get();
    answer.status = static_cast<int>(response.result_int());
    for (const auto& field : response) {
        answer.headers[Lower(std::string(field.name_string()))] = std::string(field.value());
    }
    answer.body = response.body();
    return answer;
}

HttpAnswer Upgrade(std::uint16_t port, Headers headers) {
    headers.emplace("Upgrade", "websocket");
    headers.emplace("Connection", "Upgrade");
    headers.emplace("Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ==");
    headers.emplace("Sec-WebSocket-Version", "13");
    return Request(port, Verb::kGet, "/v1/ws", headers);
}

bool ServerCloses(std::uint16_t port, const std::string& text, int limitSeconds) {
    net::io_context context;
    tcp::socket socket = Connect(context, port);
    LimitReceive(socket, limitSeconds);
    net::write(socket, net::buffer(text));
    char byte = 0;
    beast::error_code error;
    socket.read_some(net::buffer(&byte, 1), error);
    return error == net::error::eof;
}

struct WsClient::Impl {
    net::io_context context;
    websocket::stream<tcp::socket> ws;
    bool open = false;
    int closeCode = 0;

    Impl(std::uint16_t port, int receiveBuffer) : ws(Connect(context, port, receiveBuffer)) {}
};

WsClient::WsClient(std::uint16_t port, Headers headers, int receiveBuffer)
    : impl_(std::make_unique<Impl>(port, receiveBuffer)) {
    impl_->ws.set_option(websocket::stream_base::decorator(
        [port, headers](websocket::request_type& request) { SetHeaders(request, port, headers); }));
    websocket::response_type response;
    beast::error_code error;
    const auto host =
        headers.count("Host") ? headers.at("Host") : "127.0.0.1:" + std::to_string(port);
    impl_->ws.handshake(response, host, "/v1/ws", error);
    impl_->open = !error;
}

WsClient::~WsClient() = default;

bool WsClient::Open() const {
    return impl_->open;
}

int WsClient::CloseCode() const {
    return impl_->closeCode;
}

void WsClient::SendText(const std::string& text) {
    impl_->ws.text(true);
    beast::error_code ignored;
    impl_->ws.write(net::buffer(text), ignored);
}

std::optional<std::string> WsClient::Receive() {
    beast::flat_buffer buffer;
    beast::error_code error;
    impl_->ws.read(buffer, error);
    if (error) {
        if (error == websocket::error::closed) {
            impl_->closeCode = impl_->ws.reason().code;
        }
        impl_->open = false;
        return std::nullopt;
    }
    return beast::buffers_to_string(buffer.data());
}

std::optional<Json> WsClient::ReceiveJson() {
    auto text = Receive();
    if (!text) {
        return std::nullopt;
    }
    return Json::parse(*text, nullptr, false);
}

std::optional<Json> WsClient::Hello(const std::string& token, Json id) {
    SendText(
        Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "hello"}, {"params", {{"token", token}}}}
            .dump());
    return ReceiveJson();
}

}  // namespace rfencd::test
