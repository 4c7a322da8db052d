// SPDX-License-Identifier: MIT
#include "tests/rfencd/server/test_client.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cctype>

namespace rfencd::test {

namespace {

constexpr int kReceiveLimitSeconds = 5;

void LimitReceive(tcp::socket& socket) {
    timeval limit{};
    limit.tv_sec = kReceiveLimitSeconds;
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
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

tcp::socket Connect(net::io_context& context, std::uint16_t port, int receiveBuffer) {
    tcp::socket socket(context);
    socket.open(tcp::v4());
    if (receiveBuffer > 0) {
        socket.set_option(net::socket_base::receive_buffer_size(receiveBuffer));
    }
    socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    LimitReceive(socket);
    return socket;
}

HttpAnswer Request(std::uint16_t port, http::verb method, const std::string& target,
                   Headers headers, const std::string& body) {
    net::io_context context;
    tcp::socket socket = Connect(context, port);
    http::request<http::string_body> request{method, target, 11};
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
    return Request(port, http::verb::get, "/v1/ws", headers);
}

WsClient::WsClient(std::uint16_t port, Headers headers, int receiveBuffer)
    : ws_(Connect(context_, port, receiveBuffer)) {
    ws_.set_option(websocket::stream_base::decorator(
        [port, headers](websocket::request_type& request) { SetHeaders(request, port, headers); }));
    websocket::response_type response;
    beast::error_code error;
    const auto host =
        headers.count("Host") ? headers.at("Host") : "127.0.0.1:" + std::to_string(port);
    ws_.handshake(response, host, "/v1/ws", error);
    open_ = !error;
}

void WsClient::SendText(const std::string& text) {
    ws_.text(true);
    beast::error_code ignored;
    ws_.write(net::buffer(text), ignored);
}

std::optional<std::string> WsClient::Receive() {
    beast::flat_buffer buffer;
    beast::error_code error;
    ws_.read(buffer, error);
    if (error) {
        if (error == websocket::error::closed) {
            closeCode_ = ws_.reason().code;
        }
        open_ = false;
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
