// SPDX-License-Identifier: MIT
// The WebSocket at /v1/ws: the handshake's Host and Origin rules, the hello with the token, and
// the JSON-RPC framing once it is said.
#include <gtest/gtest.h>

#include <thread>

#include "tests/rfencd/server/server_fixture.h"

namespace rfencd::test {

namespace {

struct Opening {
    const char* name;
    Headers headers;      // "$PORT" stands for the server's port
    int handshakeStatus;  // 101: the WebSocket opens
};

const Opening kOpenings[] = {
    {"allowed_origin", {{"Origin", kAllowedOrigin}}, 101},
    {"own_page", {{"Origin", "http://127.0.0.1:$PORT"}}, 101},
    {"no_origin", {}, 101},
    {"wrong_origin", {{"Origin", "https://evil.example"}}, 403},
    {"rebinding_host", {{"Host", "evil.example:$PORT"}}, 421},
    {"rebinding_host_own_origin",
     {{"Host", "rebind.example:$PORT"}, {"Origin", "http://rebind.example:$PORT"}},
     421},
};

class WebSocketOpening : public ServerTest, public ::testing::WithParamInterface<Opening> {};

TEST_P(WebSocketOpening, HandshakeChecksHostAndOrigin) {
    Start();
    Headers headers;
    for (auto [name, value] : GetParam().headers) {
        if (const auto at = value.find("$PORT"); at != std::string::npos) {
            value.replace(at, 5, std::to_string(port_));
        }
        headers[name] = value;
    }
    EXPECT_EQ(Upgrade(port_, headers).status, GetParam().handshakeStatus);
    WsClient client(port_, headers);
    EXPECT_EQ(client.Open(), GetParam().handshakeStatus == 101);
    if (client.Open()) {
        const auto hello = client.Hello(kToken, 1);
        ASSERT_TRUE(hello);
        EXPECT_EQ((*hello)["result"]["service"], "rfencd");
    }
    EXPECT_EQ(dispatcher_.Calls(), 0);
}

INSTANTIATE_TEST_SUITE_P(Openings, WebSocketOpening, ::testing::ValuesIn(kOpenings),
                         [](const auto& test) { return std::string(test.param.name); });

struct FirstMessage {
    const char* name;
    std::string text;  // "" sends nothing: the hello's time runs out
    Json expectedId;
};

const FirstMessage kRefusedFirstMessages[] = {
    {"wrong_token",
     R"({"jsonrpc":"2.0","id":1,"method":"hello","params":{"token":"0000000000000000000000000000000000000000000000000000000000000000"}})",
     1},
    {"token_missing", R"({"jsonrpc":"2.0","id":2,"method":"hello","params":{}})", 2},
    {"token_not_a_string", R"({"jsonrpc":"2.0","id":3,"method":"hello","params":{"token":42}})", 3},
    {"not_hello_first", R"({"jsonrpc":"2.0","id":4,"method":"echo","params":{}})", 4},
    {"hello_as_notification",
     std::string(R"({"jsonrpc":"2.0","method":"hello","params":{"token":")") + kToken + "\"}}",
     nullptr},
    {"not_json_first", "hello", nullptr},
    {"late_hello", "", nullptr},
};

class WebSocketHello : public ServerTest, public ::testing::WithParamInterface<FirstMessage> {};

TEST_P(WebSocketHello, AnythingButTheRightHelloGetsUnauthorizedAnd1008) {
    Start();
    WsClient client(port_, {{"Origin", kAllowedOrigin}});
    ASSERT_TRUE(client.Open());
    if (!GetParam().text.empty()) {
        client.SendText(GetParam().text);
    }
    const auto reply = client.ReceiveJson();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["error"]["code"], code::kUnauthorized);
    EXPECT_EQ((*reply)["error"]["data"]["reason"], "unauthorized");
    EXPECT_EQ((*reply)["id"], GetParam().expectedId);
    EXPECT_EQ(reply->dump().find(kToken), std::string::npos);
    EXPECT_FALSE(client.Receive());
    EXPECT_EQ(client.CloseCode(), 1008);
    EXPECT_EQ(dispatcher_.Calls(), 0);
}

INSTANTIATE_TEST_SUITE_P(FirstMessages, WebSocketHello, ::testing::ValuesIn(kRefusedFirstMessages),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ServerTest, WebSocketTakesNoCompression) {
    Start();
    const HttpAnswer opening = Upgrade(
        port_, {{"Sec-WebSocket-Extensions", "permessage-deflate; client_max_window_bits"}});
    EXPECT_EQ(opening.status, 101);
    EXPECT_EQ(opening.Header("sec-websocket-extensions"), "");
}

TEST_F(ServerTest, HelloIsAnsweredWithTheConnectionNumber) {
    Start();
    WsClient client(port_, {{"Origin", kAllowedOrigin}});
    const auto hello = client.Hello(kToken, 1);
    ASSERT_TRUE(hello);
    const Json result = (*hello)["result"];
    EXPECT_EQ((*hello)["id"], 1);
    EXPECT_EQ(result["service"], "rfencd");
    EXPECT_EQ(result["version"], "9.8.7");
    ASSERT_TRUE(result["connection"].is_number_unsigned());

    client.SendText(R"({"jsonrpc":"2.0","id":2,"method":"peer"})");
    const auto peer = client.ReceiveJson();
    ASSERT_TRUE(peer);
    EXPECT_EQ((*peer)["result"]["id"], result["connection"]);
    EXPECT_EQ((*peer)["result"]["lasting"], true);
    EXPECT_EQ((*peer)["result"]["origin"], kAllowedOrigin);
}

struct Framing {
    const char* name;
    std::string text;
    int errorCode;  // 0: the request is answered by the Dispatcher
    Json id;
};

const Framing kFramings[] = {
    {"request", R"({"jsonrpc":"2.0","id":"x","method":"echo","params":[1,2]})", 0, "x"},
    {"not_json", "{\"jsonrpc\":", code::kParseError, nullptr},
    {"batch", R"([{"jsonrpc":"2.0","id":1,"method":"echo"}])", code::kInvalidRequest, nullptr},
    {"empty_batch", "[]", code::kInvalidRequest, nullptr},
    {"not_an_object", "42", code::kInvalidRequest, nullptr},
    {"wrong_version", R"({"jsonrpc":"1.0","id":5,"method":"echo"})", code::kInvalidRequest, 5},
    {"no_method", R"({"jsonrpc":"2.0","id":6})", code::kInvalidRequest, 6},
    {"method_not_string", R"({"jsonrpc":"2.0","id":7,"method":7})", code::kInvalidRequest, 7},
    {"params_scalar", R"({"jsonrpc":"2.0","id":8,"method":"echo","params":3})",
     code::kInvalidRequest, 8},
    {"id_object", R"({"jsonrpc":"2.0","id":{},"method":"echo"})", code::kInvalidRequest, nullptr},
    {"second_hello", R"({"jsonrpc":"2.0","id":9,"method":"hello","params":{"token":"x"}})",
     code::kInvalidRequest, 9},
};

class WebSocketFraming : public ServerTest, public ::testing::WithParamInterface<Framing> {};

TEST_P(WebSocketFraming, FramingErrorsAreAnsweredWithoutTheDispatcher) {
    Start();
    WsClient client(port_);
    ASSERT_TRUE(client.Hello(kToken));
    client.SendText(GetParam().text);
    const auto reply = client.ReceiveJson();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["jsonrpc"], "2.0");
    EXPECT_EQ((*reply)["id"], GetParam().id);
    if (GetParam().errorCode == 0) {
        EXPECT_TRUE(reply->contains("result"));
        EXPECT_EQ(dispatcher_.Calls(), 1);
    } else {
        EXPECT_EQ((*reply)["error"]["code"], GetParam().errorCode);
        EXPECT_EQ(dispatcher_.Calls(), 0);
    }
    // The connection stays usable after a framing error.
    client.SendText(Echo(99));
    const auto next = client.ReceiveJson();
    ASSERT_TRUE(next);
    EXPECT_EQ((*next)["id"], 99);
}

INSTANTIATE_TEST_SUITE_P(Framings, WebSocketFraming, ::testing::ValuesIn(kFramings),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ServerTest, NotificationsGetNoResponseAndEventsArrive) {
    Start();
    WsClient client(port_);
    ASSERT_TRUE(client.Hello(kToken));
    client.SendText(R"({"jsonrpc":"2.0","method":"echo","params":{}})");
    client.SendText(R"({"jsonrpc":"2.0","id":1,"method":"notify","params":{"count":3}})");
    for (int i = 0; i < 3; ++i) {
        const auto event = client.ReceiveJson();
        ASSERT_TRUE(event);
        EXPECT_EQ((*event)["method"], "tick");
        EXPECT_EQ((*event)["params"]["n"], i);
        EXPECT_FALSE(event->contains("id"));
    }
    const auto answer = client.ReceiveJson();
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["result"]["sent"], 3);
    EXPECT_EQ(dispatcher_.Calls(), 2);
}

TEST_F(ServerTest, DispatcherHearsWhenAWebSocketCloses) {
    Start();
    std::uint64_t id = 0;
    {
        WsClient client(port_);
        const auto hello = client.Hello(kToken);
        ASSERT_TRUE(hello);
        id = (*hello)["result"]["connection"];
    }
    EXPECT_TRUE(dispatcher_.WaitClosed(id, std::chrono::seconds(5)));
}

TEST_F(ServerTest, StoppingClosesWebSocketsWithGoingAway) {
    Start();
    WsClient client(port_);
    ASSERT_TRUE(client.Hello(kToken));
    // The client reads meanwhile, and so answers the close.
    std::thread stopping([this] { server_->Stop(); });
    EXPECT_FALSE(client.Receive());
    stopping.join();
    EXPECT_EQ(client.CloseCode(), 1001);
}

}  // namespace

}  // namespace rfencd::test
