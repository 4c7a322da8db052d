// SPDX-License-Identifier: MIT
// The server's limits: connections, message size, idle time with pings, and a client that does
// not read what it is sent.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/rfencd/server/server_fixture.h"

namespace rfencd::test {

namespace {

using std::chrono::milliseconds;

TEST_F(ServerTest, ConnectionsPastTheLimitAreToldSo) {
    ServerSettings settings = Settings();
    settings.maxConnections = 2;
    Start(settings);
    WsClient first(port_);
    WsClient second(port_);
    ASSERT_TRUE(first.Hello(kToken));
    ASSERT_TRUE(second.Hello(kToken));
    const HttpAnswer third = Request(port_, Verb::kGet, "/v1/info");
    EXPECT_EQ(third.status, 503);
    EXPECT_EQ(third.JsonBody()["error"], "too_many_connections");
    EXPECT_EQ(Upgrade(port_).status, 503);
    // The Host and Origin rules still come first, and a refusal names no origin it refuses.
    const HttpAnswer foreign =
        Request(port_, Verb::kGet, "/v1/info", {{"Origin", "https://evil.example"}});
    EXPECT_EQ(foreign.status, 403);
    EXPECT_EQ(foreign.Header("access-control-allow-origin"), "");
    // The ones open keep working.
    first.SendText(Echo(1));
    EXPECT_TRUE(first.ReceiveJson());
}

TEST_F(ServerTest, ConnectionIsCountedFreeOnceClosed) {
    ServerSettings settings = Settings();
    settings.maxConnections = 1;
    Start(settings);
    {
        WsClient only(port_);
        ASSERT_TRUE(only.Hello(kToken));
    }
    // Bounded: the server frees the slot as soon as it sees the close.
    int status = 0;
    for (int attempt = 0; attempt < 50 && status != 200; ++attempt) {
        status = Request(port_, Verb::kGet, "/v1/info").status;
        if (status != 200) {
            std::this_thread::sleep_for(milliseconds(20));
        }
    }
    EXPECT_EQ(status, 200);
}

TEST_F(ServerTest, HeaderNotFinishedInTheHandshakeTimeIsClosed) {
    ServerSettings settings = Settings();
    settings.handshakeTimeout = milliseconds(300);
    Start(settings);
    // Closed by the server within the handshake time, not by the client's own limit (4 s).
    EXPECT_TRUE(ServerCloses(port_, "GET /v1/info HTTP/1.1\r\nHost: " + Host() + "\r\n", 4));
}

TEST_F(ServerTest, OversizedWebSocketMessageClosesWith1009) {
    ServerSettings settings = Settings();
    settings.maxMessageBytes = 4096;
    Start(settings);
    WsClient client(port_);
    ASSERT_TRUE(client.Hello(kToken));
    client.SendText(R"({"jsonrpc":"2.0","id":1,"method":"echo","params":{"x":")" +
                    std::string(8192, 'a') + "\"}}");
    EXPECT_FALSE(client.Receive());
    EXPECT_EQ(client.CloseCode(), 1009);
    EXPECT_EQ(dispatcher_.Calls(), 0);
}

TEST_F(ServerTest, IdleConnectionThatAnswersNoPingIsDropped) {
    ServerSettings settings = Settings();
    settings.idleTimeout = milliseconds(300);
    Start(settings);
    WsClient reading(port_);
    WsClient silent(port_);
    ASSERT_TRUE(reading.Hello(kToken));
    ASSERT_TRUE(silent.Hello(kToken));
    // A Beast client answers pings only while it reads: "reading" waits for an event for longer
    // than the idle time, "silent" reads nothing meanwhile.
    reading.SendText(R"({"jsonrpc":"2.0","id":1,"method":"later","params":{"ms":900}})");
    const auto late = reading.ReceiveJson();
    ASSERT_TRUE(late);
    EXPECT_EQ((*late)["result"], "late");
    EXPECT_FALSE(silent.Receive());
}

TEST_F(ServerTest, ClientThatDoesNotReadIsDroppedAndNeverHoldsTheServiceUp) {
    Start();
    // A small receive buffer: the system holds little of what the client does not read.
    WsClient slow(port_, {}, 64 * 1024);
    ASSERT_TRUE(slow.Hello(kToken));
    // Far more than the send queue (256) and the socket buffers hold, while the client reads
    // nothing.
    slow.SendText(
        R"({"jsonrpc":"2.0","id":1,"method":"notify","params":{"count":1000,"size":16384}})");
    WsClient other(port_);
    ASSERT_TRUE(other.Hello(kToken));
    other.SendText(Echo(2));
    EXPECT_TRUE(other.ReceiveJson());
    // Notify never blocked on the slow client (bounded only to catch a hang), and by the time it
    // is done the queue has overflowed.
    ASSERT_TRUE(dispatcher_.WaitNotified(std::chrono::seconds(30)));
    int received = 0;
    while (slow.Receive()) {
        ++received;
    }
    EXPECT_LT(received, 1000);
}

}  // namespace

}  // namespace rfencd::test
