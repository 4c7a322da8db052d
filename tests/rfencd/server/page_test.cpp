// SPDX-License-Identifier: MIT
// The service's own page: files of one folder, and no request path that reaches a file outside
// it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/rfencd/server/server_fixture.h"

namespace rfencd::test {

namespace {

namespace fs = std::filesystem;

struct PageRequest {
    const char* name;
    Verb method;
    const char* target;
    int status;
    const char* contentType;
};

const PageRequest kPageRequests[] = {
    {"root", Verb::kGet, "/", 200, "text/html; charset=utf-8"},
    {"index_by_name", Verb::kGet, "/index.html", 200, "text/html; charset=utf-8"},
    {"with_query", Verb::kGet, "/app.js?v=3", 200, "text/javascript; charset=utf-8"},
    {"stylesheet", Verb::kGet, "/sub/style.css", 200, "text/css; charset=utf-8"},
    {"unknown_type", Verb::kGet, "/data.bin", 200, "application/octet-stream"},
    {"missing", Verb::kGet, "/nothing.html", 404, nullptr},
    {"folder_without_index", Verb::kGet, "/empty/", 404, nullptr},
    {"folder_as_file", Verb::kGet, "/sub", 404, nullptr},
    {"dot_dot", Verb::kGet, "/../secret.txt", 404, nullptr},
    {"dot_dot_inside", Verb::kGet, "/sub/../../secret.txt", 404, nullptr},
    {"encoded_dot_dot", Verb::kGet, "/%2e%2e/secret.txt", 404, nullptr},
    {"encoded_slash", Verb::kGet, "/sub%2f..%2f..%2fsecret.txt", 404, nullptr},
    {"backslash", Verb::kGet, "/sub\\..\\..\\secret.txt", 404, nullptr},
    {"double_slash_absolute", Verb::kGet, "//etc/passwd", 404, nullptr},
    {"absolute_target", Verb::kGet, "http://127.0.0.1/secret.txt", 404, nullptr},
    {"hidden_file", Verb::kGet, "/.hidden", 404, nullptr},
    {"link_out_of_folder", Verb::kGet, "/outside/secret.txt", 404, nullptr},
    {"file_link_out", Verb::kGet, "/secret-link.txt", 404, nullptr},
    {"link_inside_folder", Verb::kGet, "/same.js", 200, "text/javascript; charset=utf-8"},
    {"post", Verb::kPost, "/", 405, nullptr},
    {"delete", Verb::kDelete, "/index.html", 405, nullptr},
};

class Page : public ServerTest, public ::testing::WithParamInterface<PageRequest> {
  protected:
    void SetUp() override {
        const fs::path page = dir_ / "www";
        fs::create_directories(page / "sub");
        fs::create_directories(page / "empty");
        std::ofstream(page / "index.html") << "<!doctype html><title>rfencd</title>";
        std::ofstream(page / "app.js") << "export {};";
        std::ofstream(page / "sub" / "style.css") << "body{}";
        std::ofstream(page / "data.bin") << "x";
        std::ofstream(page / ".hidden") << "hidden";
        std::ofstream(dir_ / "secret.txt") << "SECRET";
        fs::create_directory_symlink(dir_.path(), page / "outside");
        fs::create_symlink(dir_ / "secret.txt", page / "secret-link.txt");
        fs::create_symlink(page / "app.js", page / "same.js");
        ServerSettings settings = Settings();
        settings.pageDir = page.string();
        Start(settings);
    }
};

TEST_P(Page, ServesFilesOfItsFolderOnly) {
    const PageRequest& request = GetParam();
    const HttpAnswer answer = Request(port_, request.method, request.target);
    EXPECT_EQ(answer.status, request.status) << answer.body;
    EXPECT_EQ(answer.body.find("SECRET"), std::string::npos);
    EXPECT_EQ(answer.Header("x-content-type-options"), "nosniff");
    if (request.status == 200) {
        EXPECT_EQ(answer.Header("content-type"), request.contentType);
        const std::string policy = answer.Header("content-security-policy");
        EXPECT_NE(policy.find("default-src 'self'"), std::string::npos) << policy;
        EXPECT_NE(policy.find("ws://127.0.0.1:" + std::to_string(port_)), std::string::npos);
    }
    if (request.status == 405) {
        EXPECT_EQ(answer.Header("allow"), "GET");
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, Page, ::testing::ValuesIn(kPageRequests),
                         [](const auto& test) { return std::string(test.param.name); });

// Each source of connect-src is one a browser takes: a keyword, or scheme://host:port with a
// host of letters, digits, dots and dashes (the policy's grammar has no IPv6 literal; Chromium
// reports such a source as invalid on every load of the page and ignores it).
TEST_F(ServerTest, PagePolicyHoldsOnlySourcesBrowsersTake) {
    const fs::path page = dir_ / "www";
    fs::create_directories(page);
    std::ofstream(page / "index.html") << "<!doctype html>";
    ServerSettings settings = Settings();
    settings.pageDir = page.string();
    Start(settings);
    const std::string policy = Request(port_, Verb::kGet, "/").Header("content-security-policy");
    const std::size_t start = policy.find("connect-src ");
    ASSERT_NE(start, std::string::npos) << policy;
    std::istringstream sources(policy.substr(start, policy.find(';', start) - start));
    std::string source;
    sources >> source;  // the directive's name
    const std::regex hostSource("ws://[A-Za-z0-9.-]+:[0-9]+");
    int count = 0;
    while (sources >> source) {
        ++count;
        EXPECT_TRUE(source == "'self'" || std::regex_match(source, hostSource)) << source;
    }
    EXPECT_GE(count, 2) << policy;
    EXPECT_NE(policy.find("ws://localhost:" + std::to_string(port_)), std::string::npos);
}

TEST_F(ServerTest, NoPageFolderServesNoPage) {
    Start();
    EXPECT_EQ(Request(port_, Verb::kGet, "/").status, 404);
}

TEST_F(ServerTest, PageIsRefusedToARebindingHost) {
    const fs::path page = dir_ / "www";
    fs::create_directories(page);
    std::ofstream(page / "index.html") << "<!doctype html>";
    ServerSettings settings = Settings();
    settings.pageDir = page.string();
    Start(settings);
    EXPECT_EQ(
        Request(port_, Verb::kGet, "/", {{"Host", "evil.example:" + std::to_string(port_)}}).status,
        421);
    EXPECT_EQ(
        Request(port_, Verb::kGet, "/", {{"Host", "LocalHost:" + std::to_string(port_)}}).status,
        200);
}

}  // namespace

}  // namespace rfencd::test
