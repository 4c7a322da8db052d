// SPDX-License-Identifier: MIT
// What the server refuses to start with (an address off loopback, a token file others may read,
// limits that cannot work), and the token file it makes when there is none.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/rfencd/server/server_fixture.h"
#include "tools/rfencd/server/access.h"
#include "tools/rfencd/server/token.h"

namespace rfencd::test {

namespace {

std::string StartProblem(Dispatcher& dispatcher, const ServerSettings& settings) {
    std::string error;
    auto server = Server::Start(settings, dispatcher, {"1", nullptr}, &error);
    return server ? std::string() : error;
}

class Refusals : public ServerTest {
  public:
    void TestBody() override {}
    using ServerTest::Settings;
    using ServerTest::WriteToken;
};

TEST(ServerStart, RefusesAddressesOffLoopback) {
    Refusals test;
    test.WriteToken(kToken);
    StubDispatcher dispatcher;
    for (const char* address :
         {"192.168.1.10", "127.0.0.2", "localhost", "::", "::ffff:127.0.0.1", "fe80::1", ""}) {
        ServerSettings settings = test.Settings();
        settings.listen = {"127.0.0.1", address};
        const std::string problem = StartProblem(dispatcher, settings);
        EXPECT_NE(problem.find("loopback only"), std::string::npos) << address << ": " << problem;
    }
}

TEST(ServerStart, RefusesLimitsThatCannotWork) {
    Refusals test;
    test.WriteToken(kToken);
    StubDispatcher dispatcher;
    ServerSettings settings = test.Settings();
    settings.maxConnections = 0;
    EXPECT_FALSE(StartProblem(dispatcher, settings).empty());
    settings = test.Settings();
    settings.maxMessageBytes = 10;
    EXPECT_FALSE(StartProblem(dispatcher, settings).empty());
    settings = test.Settings();
    settings.helloTimeout = Milliseconds(0);
    EXPECT_FALSE(StartProblem(dispatcher, settings).empty());
    settings = test.Settings();
    settings.listen.clear();
    EXPECT_FALSE(StartProblem(dispatcher, settings).empty());
}

TEST(ServerStart, RefusesATokenFileOthersMayRead) {
    Refusals test;
    StubDispatcher dispatcher;
    for (const mode_t mode : {0644U, 0640U, 0604U, 0660U}) {
        test.WriteToken(kToken, mode);
        const std::string problem = StartProblem(dispatcher, test.Settings());
        EXPECT_NE(problem.find("others than its owner"), std::string::npos) << problem;
        EXPECT_EQ(problem.find(kToken), std::string::npos);
    }
    test.WriteToken(kToken, 0400U);
    EXPECT_EQ(StartProblem(dispatcher, test.Settings()), "");
}

TEST(ServerStart, RefusesATokenFileWithoutAToken) {
    Refusals test;
    StubDispatcher dispatcher;
    for (const char* text :
         {"", "short", "not a token with spaces in it at all, long enough though"}) {
        test.WriteToken(text);
        const std::string problem = StartProblem(dispatcher, test.Settings());
        EXPECT_NE(problem.find("no valid token"), std::string::npos) << problem;
    }
}

TEST(ServerStart, MakesAPrivateTokenFileWhenThereIsNone) {
    Refusals test;
    StubDispatcher dispatcher;
    ServerSettings settings = test.Settings();
    settings.tokenFile =
        (std::filesystem::path(settings.tokenFile).parent_path() / "new" / "token").string();
    EXPECT_EQ(StartProblem(dispatcher, settings), "");
    struct stat info {};
    ASSERT_EQ(::stat(settings.tokenFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    const TokenFile file = ReadTokenFile(settings.tokenFile);
    ASSERT_EQ(file.status, TokenFileStatus::kRead) << file.error;
    EXPECT_EQ(file.token.size(), 64U);
    // Started again, it keeps the token it made.
    EXPECT_EQ(StartProblem(dispatcher, settings), "");
    EXPECT_EQ(ReadTokenFile(settings.tokenFile).token, file.token);
}

TEST(Token, NewTokensDifferAndAreHex) {
    std::string error;
    const auto first = NewToken(&error);
    const auto second = NewToken(&error);
    ASSERT_TRUE(first && second) << error;
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(TokenTextValid(*first));
}

TEST(Token, SameSecretComparesWholeValues) {
    EXPECT_TRUE(SameSecret("abcdef", "abcdef"));
    EXPECT_FALSE(SameSecret("abcdeg", "abcdef"));
    EXPECT_FALSE(SameSecret("abcde", "abcdef"));
    EXPECT_FALSE(SameSecret("abcdefg", "abcdef"));
    EXPECT_FALSE(SameSecret("", "abcdef"));
    EXPECT_FALSE(SameSecret("", ""));
}

TEST(Access, HostMustNameTheListener) {
    const AccessRules rules(7519, {}, kToken);
    for (const char* host : {"127.0.0.1:7519", "localhost:7519", "LOCALHOST:7519", "[::1]:7519"}) {
        EXPECT_TRUE(rules.HostAllowed(host)) << host;
    }
    for (const char* host :
         {"", "127.0.0.1", "localhost", "127.0.0.1:7520", "evil.example:7519", "localhost.:7519",
          "127.0.0.1.evil.example:7519", "[::1]", "::1:7519", "127.0.0.1:7519:7519",
          "localhost:07519", "localhost:7519 ", "127.1:7519"}) {
        EXPECT_FALSE(rules.HostAllowed(host)) << host;
    }
    // Without a port only on port 80, where browsers leave it out.
    EXPECT_TRUE(AccessRules(80, {}, kToken).HostAllowed("localhost"));
}

}  // namespace

}  // namespace rfencd::test
