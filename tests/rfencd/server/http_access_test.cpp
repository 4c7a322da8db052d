// SPDX-License-Identifier: MIT
// Who may use POST /v1/rpc, GET /v1/info and the preflight: one table of callers, each with the
// status it gets, the CORS answer it gets, and whether its request reached the Dispatcher.
#include <gtest/gtest.h>

#include "tests/rfencd/server/server_fixture.h"

namespace rfencd::test {

namespace {

struct Caller {
    const char* name;
    Verb method;
    const char* target;
    Headers headers;  // "$HOST", "$PORT" and "$TOKEN" stand for this server's
    int status;
    const char* allowOrigin;  // the Access-Control-Allow-Origin expected ("" none)
    bool reachesDispatcher;
};

std::string Fill(std::string text, std::uint16_t port) {
    const auto replace = [&text](const std::string& what, const std::string& with) {
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what)) {
            text.replace(at, what.size(), with);
        }
    };
    replace("$HOST", "127.0.0.1:" + std::to_string(port));
    replace("$PORT", std::to_string(port));
    replace("$TOKEN", kToken);
    return text;
}

const Headers kJson{{"Content-Type", "application/json"}, {"Authorization", "Bearer $TOKEN"}};

Headers With(Headers base, const Headers& more) {
    for (const auto& [name, value] : more) {
        base[name] = value;
    }
    return base;
}

const Caller kCallers[] = {
    {"allowed_origin", Verb::kPost, "/v1/rpc", With(kJson, {{"Origin", kAllowedOrigin}}), 200,
     kAllowedOrigin, true},
    {"own_page_localhost", Verb::kPost, "/v1/rpc",
     With(kJson, {{"Origin", "http://localhost:$PORT"}, {"Host", "localhost:$PORT"}}), 200,
     "http://localhost:$PORT", true},
    {"own_page_ipv6_name", Verb::kPost, "/v1/rpc",
     With(kJson, {{"Origin", "http://[::1]:$PORT"}, {"Host", "[::1]:$PORT"}}), 200,
     "http://[::1]:$PORT", true},
    {"no_origin_local_script", Verb::kPost, "/v1/rpc", kJson, 200, "", true},
    {"wrong_origin", Verb::kPost, "/v1/rpc", With(kJson, {{"Origin", "https://evil.example"}}), 403,
     "", false},
    {"origin_differs_in_port", Verb::kPost, "/v1/rpc",
     With(kJson, {{"Origin", "https://pms.example:8443"}}), 403, "", false},
    {"origin_null", Verb::kPost, "/v1/rpc", With(kJson, {{"Origin", "null"}}), 403, "", false},
    {"own_page_other_port", Verb::kPost, "/v1/rpc", With(kJson, {{"Origin", "http://127.0.0.1:1"}}),
     403, "", false},
    {"rebinding_host", Verb::kPost, "/v1/rpc",
     With(kJson, {{"Host", "evil.example:$PORT"}, {"Origin", "http://evil.example:$PORT"}}), 421,
     "", false},
    {"rebinding_host_allowed_origin", Verb::kPost, "/v1/rpc",
     With(kJson, {{"Host", "evil.example:$PORT"}, {"Origin", kAllowedOrigin}}), 421, "", false},
    {"host_other_port", Verb::kPost, "/v1/rpc", With(kJson, {{"Host", "127.0.0.1:1"}}), 421, "",
     false},
    {"host_missing", Verb::kPost, "/v1/rpc", With(kJson, {{"Host", ""}}), 421, "", false},
    {"missing_token", Verb::kPost, "/v1/rpc",
     With(kJson, {{"Authorization", ""}, {"Origin", kAllowedOrigin}}), 401, kAllowedOrigin, false},
    {"wrong_token", Verb::kPost, "/v1/rpc",
     With(kJson, {{"Authorization",
                   "Bearer 0000000000000000000000000000000000000000000000000000000000000000"}}),
     401, "", false},
    {"token_not_bearer", Verb::kPost, "/v1/rpc", With(kJson, {{"Authorization", "Basic $TOKEN"}}),
     401, "", false},
    {"token_prefix_only", Verb::kPost, "/v1/rpc",
     With(kJson, {{"Authorization", "Bearer 4f1c2a9d"}}), 401, "", false},
    {"not_json", Verb::kPost, "/v1/rpc", With(kJson, {{"Content-Type", "text/plain"}}), 415, "",
     false},
    {"get_rpc", Verb::kGet, "/v1/rpc", kJson, 405, "", false},
    {"preflight_allowed",
     Verb::kOptions,
     "/v1/rpc",
     {{"Origin", kAllowedOrigin},
      {"Access-Control-Request-Method", "POST"},
      {"Access-Control-Request-Headers", "authorization, content-type"}},
     204,
     kAllowedOrigin,
     false},
    {"preflight_wrong_origin",
     Verb::kOptions,
     "/v1/rpc",
     {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "POST"}},
     403,
     "",
     false},
    {"preflight_for_get",
     Verb::kOptions,
     "/v1/rpc",
     {{"Origin", kAllowedOrigin}, {"Access-Control-Request-Method", "DELETE"}},
     403,
     kAllowedOrigin,
     false},
    {"info_without_token", Verb::kGet, "/v1/info", {}, 200, "", false},
    {"info_allowed_origin",
     Verb::kGet,
     "/v1/info",
     {{"Origin", kAllowedOrigin}},
     200,
     kAllowedOrigin,
     false},
    {"info_wrong_origin",
     Verb::kGet,
     "/v1/info",
     {{"Origin", "https://evil.example"}},
     403,
     "",
     false},
    {"info_rebinding_host",
     Verb::kGet,
     "/v1/info",
     {{"Host", "evil.example:$PORT"}},
     421,
     "",
     false},
    {"unknown_api_path", Verb::kGet, "/v1/other", {}, 404, "", false},
    {"websocket_path_plain_get", Verb::kGet, "/v1/ws", {}, 426, "", false},
};

class HttpAccess : public ServerTest, public ::testing::WithParamInterface<Caller> {};

TEST_P(HttpAccess, AnswersEachCallerAsTheRulesSay) {
    Start();
    const Caller& caller = GetParam();
    Headers headers;
    for (const auto& [name, value] : caller.headers) {
        headers[name] = Fill(value, port_);
    }
    const HttpAnswer answer = Request(port_, caller.method, caller.target, headers, Echo(7));
    EXPECT_EQ(answer.status, caller.status) << answer.body;
    EXPECT_EQ(answer.Header("access-control-allow-origin"), Fill(caller.allowOrigin, port_));
    EXPECT_EQ(answer.Header("vary"), "Origin");
    EXPECT_EQ(answer.Header("x-content-type-options"), "nosniff");
    EXPECT_EQ(dispatcher_.Calls(), caller.reachesDispatcher ? 1 : 0);
    if (answer.status >= 400) {
        // Every refusal says what it is, in words, and never repeats the token.
        const Json body = answer.JsonBody();
        ASSERT_TRUE(body.is_object()) << answer.body;
        EXPECT_FALSE(body.value("message", "").empty());
    }
    EXPECT_EQ(answer.body.find(kToken), std::string::npos);
    if (answer.status == 401) {
        EXPECT_EQ(answer.Header("www-authenticate"), "Bearer realm=\"rfencd\"");
    }
    if (caller.reachesDispatcher) {
        EXPECT_EQ(answer.JsonBody(), Json::parse(R"({"jsonrpc":"2.0","id":7,"result":{"n":7}})"));
    }
}

INSTANTIATE_TEST_SUITE_P(Callers, HttpAccess, ::testing::ValuesIn(kCallers),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ServerTest, PreflightNamesWhatAPostMaySend) {
    Start();
    const HttpAnswer answer =
        Request(port_, Verb::kOptions, "/v1/rpc",
                {{"Origin", kAllowedOrigin},
                 {"Access-Control-Request-Method", "POST"},
                 {"Access-Control-Request-Headers", "authorization,content-type"},
                 {"Access-Control-Request-Private-Network", "true"}});
    EXPECT_EQ(answer.status, 204);
    EXPECT_EQ(answer.Header("access-control-allow-methods"), "POST");
    EXPECT_EQ(answer.Header("access-control-allow-headers"), "Authorization, Content-Type");
    EXPECT_EQ(answer.Header("access-control-allow-private-network"), "true");
    EXPECT_EQ(answer.Header("access-control-allow-origin"), kAllowedOrigin);
}

TEST_F(ServerTest, InfoTellsTheVersionAndTheSummaryOnly) {
    Start();
    const HttpAnswer answer = Request(port_, Verb::kGet, "/v1/info");
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.Header("content-type"), "application/json");
    EXPECT_EQ(answer.JsonBody(),
              Json::parse(R"({"service":"rfencd","version":"9.8.7","encoders":2})"));
}

TEST_F(ServerTest, OversizedBodyIsRefusedWith413) {
    ServerSettings settings = Settings();
    settings.maxMessageBytes = 2048;
    Start(settings);
    const std::string big = R"({"jsonrpc":"2.0","id":1,"method":"echo","params":{"x":")" +
                            std::string(4096, 'a') + "\"}}";
    const HttpAnswer answer =
        Request(port_, Verb::kPost, "/v1/rpc",
                {{"Content-Type", "application/json"}, {"Authorization", Bearer()}}, big);
    EXPECT_EQ(answer.status, 413) << answer.body;
    EXPECT_EQ(dispatcher_.Calls(), 0);
}

TEST_F(ServerTest, PostWaitsForAnAnswerFromAnotherThreadAndNoLongerThanTheLimit) {
    Start();
    const Headers headers{{"Content-Type", "application/json"}, {"Authorization", Bearer()}};
    const HttpAnswer later =
        Request(port_, Verb::kPost, "/v1/rpc", headers,
                R"({"jsonrpc":"2.0","id":"a","method":"later","params":{"ms":50}})");
    EXPECT_EQ(later.JsonBody(), Json::parse(R"({"jsonrpc":"2.0","id":"a","result":"late"})"));

    const HttpAnswer never = Request(port_, Verb::kPost, "/v1/rpc", headers,
                                     R"({"jsonrpc":"2.0","id":"b","method":"never"})");
    ASSERT_EQ(never.status, 200);
    const Json body = never.JsonBody();
    EXPECT_EQ(body["id"], "b");
    EXPECT_EQ(body["error"]["code"], code::kTimedOut);

    const HttpAnswer notification =
        Request(port_, Verb::kPost, "/v1/rpc", headers, R"({"jsonrpc":"2.0","method":"echo"})");
    EXPECT_EQ(notification.status, 204);
    EXPECT_TRUE(notification.body.empty());
}

TEST_F(ServerTest, PostPeerIsOneShotAndCarriesItsOrigin) {
    Start();
    const HttpAnswer answer = Request(port_, Verb::kPost, "/v1/rpc",
                                      {{"Content-Type", "application/json; charset=utf-8"},
                                       {"Authorization", Bearer()},
                                       {"Origin", kAllowedOrigin}},
                                      R"({"jsonrpc":"2.0","id":1,"method":"peer"})");
    const Json result = answer.JsonBody()["result"];
    EXPECT_EQ(result["lasting"], false);
    EXPECT_EQ(result["origin"], kAllowedOrigin);
    EXPECT_TRUE(dispatcher_.WaitClosed(result["id"], std::chrono::seconds(5)));
}

TEST_F(ServerTest, FramingErrorsOnPostAreAnsweredWithoutTheDispatcher) {
    Start();
    const Headers headers{{"Content-Type", "application/json"}, {"Authorization", Bearer()}};
    const HttpAnswer garbled = Request(port_, Verb::kPost, "/v1/rpc", headers, "{nope");
    EXPECT_EQ(garbled.JsonBody()["error"]["code"], code::kParseError);
    const HttpAnswer batch = Request(port_, Verb::kPost, "/v1/rpc", headers, "[" + Echo(1) + "]");
    EXPECT_EQ(batch.JsonBody()["error"]["code"], code::kInvalidRequest);
    EXPECT_EQ(dispatcher_.Calls(), 0);
}

}  // namespace

}  // namespace rfencd::test
