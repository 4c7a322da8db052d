// SPDX-License-Identifier: MIT
// The program's configuration file: every setting read, a wrong one named, origins as browsers
// send them, and the allow-list edited in place.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/common/scratch_dir.h"
#include "tools/rfencd/config.h"
#include "tools/rfencd/config_edit.h"

namespace rfencd {

namespace {

struct OriginCase {
    const char* given;
    const char* canonical;  // nullptr: refused
};

const OriginCase kOrigins[] = {
    {"https://pms.example", "https://pms.example"},
    {"HTTPS://PMS.Example/", "https://pms.example"},
    {"https://pms.example:443", "https://pms.example"},
    {"http://pms.example:80", "http://pms.example"},
    {"https://pms.example:8443", "https://pms.example:8443"},
    {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
    {"http://[::1]:8080", "http://[::1]:8080"},
    {"*", nullptr},
    {"null", nullptr},
    {"", nullptr},
    {"pms.example", nullptr},
    {"ftp://pms.example", nullptr},
    {"https://pms.example/app", nullptr},
    {"https://pms.example?x=1", nullptr},
    {"https://*.pms.example", nullptr},
    {"https://user@pms.example", nullptr},
    {"https://pms.example:0", nullptr},
    {"https://pms.example:65536", nullptr},
    {"https://pms.example:", nullptr},
    {"https://pms example", nullptr},
    {"https://", nullptr},
};

TEST(Config, OriginsAreTakenAsBrowsersSendThem) {
    for (const OriginCase& origin : kOrigins) {
        std::string why;
        const auto canonical = CanonicalOrigin(origin.given, &why);
        if (origin.canonical == nullptr) {
            EXPECT_FALSE(canonical) << origin.given << " -> " << canonical.value_or("");
            EXPECT_FALSE(why.empty());
        } else {
            EXPECT_EQ(canonical.value_or("refused: " + why), origin.canonical) << origin.given;
        }
    }
}

TEST(Config, ReadsEverySetting) {
    std::string error;
    const auto config = ParseConfig(R"({
      "server": {"listen": ["127.0.0.1"], "port": 7600, "allowedOrigins": ["HTTPS://PMS.example/"],
                 "tokenFile": "state/token", "maxMessageBytes": 4096, "maxConnections": 5,
                 "handshakeTimeoutMs": 1000, "helloTimeoutMs": 2000, "idleTimeoutMs": 3000,
                 "requestTimeoutMs": 4000, "pageDir": "/srv/page"},
      "service": {"encoders": [{"name": "desk", "library": "corvex", "port": 3},
                               {"name": "usb", "library": "pendrel", "emulate": true,
                                "emulatorCard": "card.bin", "emulatorFaults": "drop=0.1"}],
                  "keyFile": "keys.txt", "allowInlineKeys": true, "templateDir": "/t",
                  "queueLimit": 4, "defaultDeadlineMs": 5000, "maxDeadlineMs": 6000,
                  "maxLeaseMs": 7000, "cardPollMs": 100, "reconnectMinMs": 200,
                  "reconnectMaxMs": 900, "retries": 1},
      "log": {"level": "debug"}})",
                                    "/etc/rfencd", &error);
    ASSERT_TRUE(config) << error;
    const ServerSettings& server = config->server;
    EXPECT_EQ(server.listen, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(server.port, 7600);
    EXPECT_EQ(server.allowedOrigins, std::vector<std::string>{"https://pms.example"});
    EXPECT_EQ(server.tokenFile, "/etc/rfencd/state/token");
    EXPECT_EQ(server.maxMessageBytes, 4096U);
    EXPECT_EQ(server.maxConnections, 5U);
    EXPECT_EQ(server.handshakeTimeout, Milliseconds(1000));
    EXPECT_EQ(server.helloTimeout, Milliseconds(2000));
    EXPECT_EQ(server.idleTimeout, Milliseconds(3000));
    EXPECT_EQ(server.requestTimeout, Milliseconds(4000));
    EXPECT_EQ(server.pageDir, "/srv/page");
    const ServiceSettings& service = config->service;
    ASSERT_EQ(service.encoders.size(), 2U);
    EXPECT_EQ(service.encoders[0].name, "desk");
    EXPECT_EQ(service.encoders[0].port, 3);
    EXPECT_FALSE(service.encoders[0].emulate);
    EXPECT_EQ(service.encoders[1].library, "pendrel");
    EXPECT_TRUE(service.encoders[1].emulate);
    EXPECT_EQ(service.encoders[1].emulatorCard, "/etc/rfencd/card.bin");
    EXPECT_EQ(service.encoders[1].emulatorFaults, "drop=0.1");
    EXPECT_EQ(service.keyFile, "/etc/rfencd/keys.txt");
    EXPECT_TRUE(service.allowInlineKeys);
    EXPECT_EQ(service.templateDir, "/t");
    EXPECT_EQ(service.queueLimit, 4U);
    EXPECT_EQ(service.defaultDeadline, Milliseconds(5000));
    EXPECT_EQ(service.maxDeadline, Milliseconds(6000));
    EXPECT_EQ(service.maxLease, Milliseconds(7000));
    EXPECT_EQ(service.cardPoll, Milliseconds(100));
    EXPECT_EQ(service.reconnectMin, Milliseconds(200));
    EXPECT_EQ(service.reconnectMax, Milliseconds(900));
    EXPECT_EQ(service.retries, 1);
    EXPECT_EQ(config->logLevel, LogLevel::kDebug);
}

TEST(Config, EmptyFileGivesTheDefaults) {
    std::string error;
    const auto config = ParseConfig("{}", "/x", &error);
    ASSERT_TRUE(config) << error;
    const ServerSettings defaults;
    EXPECT_EQ(config->server.listen, defaults.listen);
    EXPECT_EQ(config->server.port, kDefaultPort);
    EXPECT_EQ(config->server.maxMessageBytes, 64U * 1024U);
    EXPECT_TRUE(config->service.encoders.empty());
}

TEST(Config, AWrongSettingIsNamed) {
    const std::pair<const char*, const char*> kWrong[] = {
        {R"({"server": {"prot": 1}})", "server.prot: no such setting"},
        {R"({"server": {"listen": ["127.0.0.1", "10.1.2.3"]}})",
         "server.listen: the service listens on loopback only"},
        {R"({"sever": {}})", "sever: no such part"},
        {R"({"server": {"port": 70000}})", "server.port: a whole number"},
        {R"({"server": {"port": "7519"}})", "server.port: a whole number"},
        {R"({"server": {"idleTimeoutMs": 0}})", "server.idleTimeoutMs: milliseconds"},
        {R"({"server": {"allowedOrigins": "https://a"}})", "server.allowedOrigins: a list"},
        {R"({"server": {"allowedOrigins": ["*"]}})", "server.allowedOrigins: '*'"},
        {R"({"service": {"encoders": [{"library": "corvex"}]}})", "service.encoders[0].name"},
        {R"({"service": {"encoders": [{"name": "a", "lib": "corvex"}]}})",
         "service.encoders[0].lib: no such setting"},
        {R"({"service": {"allowInlineKeys": "yes"}})", "service.allowInlineKeys: true or false"},
        {R"({"log": {"level": "loud"}})", "log.level: debug, info"},
        {R"([1])", "not a JSON object"},
        {R"({"server": )", "not a JSON object"},
    };
    for (const auto& [text, expected] : kWrong) {
        std::string error;
        EXPECT_FALSE(ParseConfig(text, "/x", &error)) << text;
        EXPECT_NE(error.find(expected), std::string::npos) << text << ": " << error;
    }
}

TEST(Config, TokenFileDefaultsToTheConfigurationFolder) {
    test_support::ScratchDir dir("rfencd_config");
    std::string error;
    const auto config = ReadConfig((dir / "rfencd.conf").string(), false, &error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->server.tokenFile, (dir / "token").string());
    EXPECT_EQ(config->file, "");
    EXPECT_FALSE(ReadConfig((dir / "none.conf").string(), true, &error));
}

std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ConfigEdit, AllowAndDenyEditTheFileInPlace) {
    test_support::ScratchDir dir("rfencd_config");
    const std::string file = (dir / "sub" / "rfencd.conf").string();
    std::string message;
    std::string error;
    ASSERT_TRUE(ChangeAllowedOrigin(file, "HTTPS://PMS.example/", true, &message, &error)) << error;
    EXPECT_NE(message.find("allowed https://pms.example"), std::string::npos);
    std::string text = Read(file);
    ASSERT_TRUE(ParseConfig(text, "", &error)) << error;
    EXPECT_EQ(ParseConfig(text, "", &error)->server.allowedOrigins,
              std::vector<std::string>{"https://pms.example"});

    // Other settings and their order stay; the mode stays.
    std::ofstream(file) << R"({"service": {"queueLimit": 3}, "server": {"port": 7600}})";
    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(ChangeAllowedOrigin(file, "https://a.example", true, &message, &error)) << error;
    ASSERT_TRUE(ChangeAllowedOrigin(file, "https://b.example", true, &message, &error)) << error;
    ASSERT_TRUE(ChangeAllowedOrigin(file, "https://a.example", true, &message, &error)) << error;
    EXPECT_NE(message.find("allowed already"), std::string::npos);
    ASSERT_TRUE(ChangeAllowedOrigin(file, "https://a.example:443/", false, &message, &error));
    text = Read(file);
    const auto config = ParseConfig(text, "", &error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->server.allowedOrigins, std::vector<std::string>{"https://b.example"});
    EXPECT_EQ(config->server.port, 7600);
    EXPECT_EQ(config->service.queueLimit, 3U);
    EXPECT_LT(text.find("\"service\""), text.find("\"server\""));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640U);
    ASSERT_TRUE(ChangeAllowedOrigin(file, "https://c.example", false, &message, &error));
    EXPECT_NE(message.find("was not allowed"), std::string::npos);
}

TEST(ConfigEdit, RefusesAndLeavesAloneWhatItCannotEdit) {
    test_support::ScratchDir dir("rfencd_config");
    const std::string file = (dir / "rfencd.conf").string();
    std::string message;
    std::string error;
    EXPECT_FALSE(ChangeAllowedOrigin(file, "https://pms.example/path", true, &message, &error));
    EXPECT_FALSE(std::filesystem::exists(file));
    for (const char* broken :
         {"{not json", R"({"server": {"prot": 1}})", R"({"server": {"allowedOrigins": "x"}})"}) {
        std::ofstream(file) << broken;
        EXPECT_FALSE(ChangeAllowedOrigin(file, "https://pms.example", true, &message, &error))
            << broken;
        EXPECT_NE(error.find("mend it by hand"), std::string::npos) << error;
        EXPECT_EQ(Read(file), broken);
    }
}

}  // namespace

}  // namespace rfencd
