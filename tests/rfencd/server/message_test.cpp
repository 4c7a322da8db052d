// SPDX-License-Identifier: MIT
// Reading one JSON-RPC message: what passes to the Dispatcher and what is answered in its place.
#include <gtest/gtest.h>

#include <string>

#include "tools/rfencd/server/message.h"

namespace rfencd {

namespace {

struct Case {
    const char* name;
    std::string text;
    int errorCode;  // 0: passes
    bool notification;
};

std::string Nested(int depth) {
    return R"({"jsonrpc":"2.0","id":1,"method":"m","params":)" +
           std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']') + "}";
}

const Case kCases[] = {
    {"request", R"({"jsonrpc":"2.0","id":1,"method":"m"})", 0, false},
    {"string_id_and_params", R"({"jsonrpc":"2.0","id":"a","method":"m","params":{"x":1}})", 0,
     false},
    {"null_id", R"({"jsonrpc":"2.0","id":null,"method":"m","params":[]})", 0, false},
    {"notification", R"({"jsonrpc":"2.0","method":"m"})", 0, true},
    {"nested_within_limit", Nested(kMaxMessageDepth - 2), 0, false},
    {"nested_too_deep", Nested(kMaxMessageDepth + 1), code::kInvalidRequest, false},
    {"nested_very_deep", Nested(20000), code::kInvalidRequest, false},
    {"empty", "", code::kParseError, false},
    {"truncated", R"({"jsonrpc":"2.0","id":1,"method":"m")", code::kParseError, false},
    {"trailing_garbage", R"({"jsonrpc":"2.0","id":1,"method":"m"} x)", code::kParseError, false},
    {"invalid_utf8", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xff\"}", code::kParseError,
     false},
    {"batch", R"([{"jsonrpc":"2.0","id":1,"method":"m"}])", code::kInvalidRequest, false},
    {"string", R"("hello")", code::kInvalidRequest, false},
    {"version_number", R"({"jsonrpc":2.0,"id":1,"method":"m"})", code::kInvalidRequest, false},
    {"no_version", R"({"id":1,"method":"m"})", code::kInvalidRequest, false},
    {"method_null", R"({"jsonrpc":"2.0","id":1,"method":null})", code::kInvalidRequest, false},
    {"params_string", R"({"jsonrpc":"2.0","id":1,"method":"m","params":"x"})",
     code::kInvalidRequest, false},
    {"id_bool", R"({"jsonrpc":"2.0","id":true,"method":"m"})", code::kInvalidRequest, false},
    {"id_array", R"({"jsonrpc":"2.0","id":[1],"method":"m"})", code::kInvalidRequest, false},
};

class ReadMessageCase : public ::testing::TestWithParam<Case> {};

TEST_P(ReadMessageCase, PassesRequestsAndAnswersTheRest) {
    const Case& c = GetParam();
    const IncomingMessage incoming = ReadMessage(c.text);
    if (c.errorCode == 0) {
        ASSERT_TRUE(incoming.ok()) << incoming.error.dump();
        EXPECT_EQ(incoming.notification, c.notification);
        EXPECT_EQ(incoming.request["method"], "m");
        EXPECT_TRUE(incoming.error.is_null());
        return;
    }
    ASSERT_FALSE(incoming.ok());
    EXPECT_TRUE(incoming.request.is_null());
    EXPECT_EQ(incoming.error["jsonrpc"], "2.0");
    EXPECT_EQ(incoming.error["error"]["code"], c.errorCode);
    EXPECT_FALSE(incoming.error["error"]["message"].get<std::string>().empty());
    EXPECT_TRUE(incoming.error.contains("id"));
}

INSTANTIATE_TEST_SUITE_P(Messages, ReadMessageCase, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ReadMessage, ErrorNamesTheRequestIdWhenItCanBeRead) {
    EXPECT_EQ(ReadMessage(R"({"jsonrpc":"1.0","id":"q","method":"m"})").error["id"], "q");
    EXPECT_TRUE(ReadMessage(R"({"jsonrpc":"2.0","id":{},"method":"m"})").error["id"].is_null());
}

}  // namespace

}  // namespace rfencd
