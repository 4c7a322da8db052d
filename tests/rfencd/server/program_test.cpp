// SPDX-License-Identifier: MIT
// The program rfencd as an administrator runs it: --emulate on an ephemeral port (the card core's
// emulators), its URL and token file printed, a call through the WebSocket and through POST, the
// libraries' own wire trace, and a clean stop on SIGTERM; and the refusals at start-up.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "tests/common/scratch_dir.h"
#include "tests/rfencd/server/test_client.h"

namespace rfencd::test {

namespace {

using namespace std::chrono_literals;

// The program, run with `args` and `environment` added; its standard output is read here.
class Program {
  public:
    // `withErrors`: its standard error too.
    Program(const std::vector<std::string>& args,
            const std::vector<std::pair<std::string, std::string>>& environment,
            bool withErrors = false) {
        int output[2];
        EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(output[1], STDOUT_FILENO);
            if (withErrors) {
                ::dup2(output[1], STDERR_FILENO);
            }
            for (const auto& [name, value] : environment) {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
            std::vector<char*> argv{const_cast<char*>(RFENCD_PROGRAM)};
            for (const std::string& arg : args) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(RFENCD_PROGRAM, argv.data());
            ::_exit(127);
        }
        ::close(output[1]);
        output_ = output[0];
    }
    ~Program() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(output_);
    }

    // Standard output until `pattern` matches it or `limit` passes.
    std::string ReadUntil(const std::regex& pattern, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!std::regex_search(text_, pattern) && std::chrono::steady_clock::now() < deadline) {
            pollfd wait{output_, POLLIN, 0};
            if (::poll(&wait, 1, 100) > 0) {
                char buffer[512];
                const ssize_t n = ::read(output_, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                text_.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return text_;
    }

    // The exit status, waiting at most `limit` (-1: still running, or killed by a signal).
    int Wait(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    void Signal(int number) const { ::kill(pid_, number); }

  private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string text_;
    bool exited_ = false;
};

std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Program, EmulateServesTheEmulatorsAndStopsCleanly) {
    test_support::ScratchDir dir("rfencd_program");
    const std::string config = (dir / "rfencd.conf").string();
    std::ofstream(config) << R"({"server": {"allowedOrigins": ["https://pms.example"]}})";
    const std::string trace = (dir / "wire.log").string();
    Program program({"--emulate", "--config", config, "--port", "0"}, {{"RFENC_TRACE", trace}});
    const std::regex serving(
        "serving on http://127\\.0\\.0\\.1:([0-9]+)/[^\\n]*\\n[^\\n]*token is in ([^ ]+)");
    const std::string output = program.ReadUntil(serving, 20s);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(output, found, serving)) << output;
    const auto port = static_cast<std::uint16_t>(std::stoi(found[1]));
    EXPECT_EQ(found[2], (dir / "token").string());
    std::string token = Slurp(dir / "token");
    token.erase(token.find_last_not_of("\n") + 1);
    ASSERT_EQ(token.size(), 64U);

    const HttpAnswer info = Request(port, Verb::kGet, "/v1/info");
    EXPECT_EQ(info.JsonBody()["service"], "rfencd");
    EXPECT_EQ(info.JsonBody()["encoders"].size(), 2U) << info.body;
    EXPECT_EQ(info.body.find(token), std::string::npos);

    WsClient client(port, {{"Origin", "https://pms.example"}});
    ASSERT_TRUE(client.Hello(token));
    client.SendText(
        R"({"jsonrpc":"2.0","id":2,"method":"card.detect","params":{"encoder":"corvex"}})");
    const auto card = client.ReceiveJson();
    ASSERT_TRUE(card);
    EXPECT_TRUE((*card)["result"].contains("serial")) << card->dump();

    const HttpAnswer posted = Request(
        port, Verb::kPost, "/v1/rpc",
        {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}},
        R"({"jsonrpc":"2.0","id":3,"method":"card.detect","params":{"encoder":"pendrel"}})");
    EXPECT_TRUE(posted.JsonBody()["result"].contains("serial")) << posted.body;
    EXPECT_EQ(
        Request(port, Verb::kGet, "/v1/info", {{"Host", "rebind.example:" + std::to_string(port)}})
            .status,
        421);

    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(15s), 0);
    // The libraries traced their exchanges themselves, from the service's environment.
    EXPECT_FALSE(Slurp(trace).empty());
}

TEST(Program, RefusesToStartWithWhatCannotWork) {
    test_support::ScratchDir dir("rfencd_program");
    const std::string config = (dir / "rfencd.conf").string();
    const std::pair<std::string, int> kCases[] = {
        {R"({"server": {"listen": ["192.168.1.20"]}})", 1},
        {R"({"server": {"allowedOrigins": ["*"]}})", 1},
        {R"({"server": {"prot": 7519}})", 1},
    };
    for (const auto& [text, status] : kCases) {
        std::ofstream(config) << text;
        Program program({"run", "--config", config, "--port", "0"}, {});
        EXPECT_EQ(program.Wait(15s), status) << text;
    }
    std::ofstream(config) << "{}";
    std::ofstream(dir / "token") << std::string(64, 'a') << "\n";
    std::filesystem::permissions(dir / "token", std::filesystem::perms(0644));
    Program readable({"run", "--config", config, "--port", "0"}, {});
    EXPECT_EQ(readable.Wait(15s), 2);
}

TEST(Program, TokenCommandPrintsAndRenewsTheToken) {
    test_support::ScratchDir dir("rfencd_program");
    const std::string config = (dir / "rfencd.conf").string();
    std::ofstream(config) << "{}";
    Program missing({"token", "--config", config}, {});
    EXPECT_EQ(missing.Wait(10s), 2);
    Program renew({"token", "--new", "--config", config}, {});
    const std::string made = renew.ReadUntil(std::regex("[0-9a-f]{64}\n"), 10s);
    EXPECT_EQ(renew.Wait(10s), 0);
    Program print({"token", "--config", config}, {});
    EXPECT_EQ(print.ReadUntil(std::regex("\n"), 10s), made);
    EXPECT_EQ(print.Wait(10s), 0);
    EXPECT_EQ(std::filesystem::status(dir / "token").permissions(), std::filesystem::perms(0600));
    Program wrong({"allow", "https://pms.example/path", "--config", config}, {});
    EXPECT_EQ(wrong.Wait(10s), 1);
    Program nothing({}, {});
    EXPECT_EQ(nothing.Wait(10s), 1);
}

// The Windows service mode is not on this system: help does not list it, and the command says
// what runs the service here instead.
TEST(Program, ServiceCommandSaysItIsForWindows) {
    Program help({"--help"}, {});
    EXPECT_EQ(help.Wait(10s), 0);
    const std::string listed = help.ReadUntil(std::regex("Exit codes"), 10s);
    EXPECT_TRUE(std::regex_search(listed, std::regex("\n +token "))) << listed;
    EXPECT_FALSE(std::regex_search(listed, std::regex("\n +service "))) << listed;
    Program service({"service", "install"}, {}, true);
    EXPECT_NE(service.ReadUntil(std::regex("systemctl"), 10s).find("not on this system"),
              std::string::npos);
    EXPECT_EQ(service.Wait(10s), 1);
}

}  // namespace

}  // namespace rfencd::test
