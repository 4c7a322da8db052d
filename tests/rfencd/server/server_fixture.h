// SPDX-License-Identifier: MIT
// A real server on an ephemeral loopback port over the stub Dispatcher, with short time limits
// and a token file of its own.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "tests/common/scratch_dir.h"
#include "tests/rfencd/server/stub_dispatcher.h"
#include "tests/rfencd/server/test_client.h"
#include "tools/rfencd/server/server.h"

namespace rfencd::test {

inline constexpr char kToken[] = "4f1c2a9d8e7b6a5f4c3d2e1f0a9b8c7d6e5f4a3b2c1d0e9f8a7b6c5d4e3f2a1b";
inline constexpr char kAllowedOrigin[] = "https://pms.example";

class ServerTest : public ::testing::Test {
  protected:
    ServerSettings Settings() const {
        ServerSettings settings;
        settings.listen = {"127.0.0.1"};
        settings.port = 0;
        settings.allowedOrigins = {kAllowedOrigin};
        settings.tokenFile = (dir_ / "token").string();
        settings.handshakeTimeout = Milliseconds(2000);
        settings.helloTimeout = Milliseconds(300);
        settings.idleTimeout = Milliseconds(3000);
        settings.requestTimeout = Milliseconds(300);
        return settings;
    }

    void WriteToken(const std::string& text, mode_t mode = 0600) const {
        const std::string path = (dir_ / "token").string();
        std::ofstream(path) << text << "\n";
        ::chmod(path.c_str(), mode);
    }

    void Start(const ServerSettings& settings) {
        WriteToken(kToken);
        std::string error;
        server_ = Server::Start(settings, dispatcher_,
                                {"9.8.7",
                                 [] {
                                     return Json{{"encoders", 2}};
                                 }},
                                &error);
        ASSERT_NE(server_, nullptr) << error;
        port_ = server_->Port();
    }
    void Start() { Start(Settings()); }

    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
    static std::string Bearer() { return std::string("Bearer ") + kToken; }
    static std::string Echo(int id) {
        return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "echo"}, {"params", {{"n", id}}}}
            .dump();
    }

    test_support::ScratchDir dir_{"rfencd_server"};
    StubDispatcher dispatcher_;
    std::unique_ptr<Server> server_;
    std::uint16_t port_ = 0;
};

}  // namespace rfencd::test
