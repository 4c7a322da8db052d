// SPDX-License-Identifier: MIT
// Faults end to end, as a front desk meets them over the network (tests/rfencd/service has them
// through the Dispatcher): the program rfencd run on a serial encoder whose emulator process is
// killed (SIGKILL, so its pty and link vanish and nothing is saved on the way out) in the middle
// of a write and of a dump, and started again; and a client process killed while it holds the
// lease, with its dump still running. The events come over a WebSocket.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "tests/common/scratch_dir.h"
#include "tests/rfencd/network/loopback_client.h"
#include "tests/rfencd/network/rfencd_process.h"

namespace rfencd::network_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kData = "0123456789ABCDEF0123456789ABCDEF";

// rfenc-emu-serial as a process of its own on `link`, unpaced.
class SerialEmulator {
  public:
    SerialEmulator(const test_support::ScratchDir& dir, const std::string& faults) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        std::vector<std::string> args{RFENCD_EMU_SERIAL,           "--card",
                                      (dir / "card.bin").string(), "--link",
                                      (dir / "COM7").string(),     "--no-pacing"};
        if (!faults.empty()) {
            args.insert(args.end(), {"--faults", faults});
        }
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const int spawned =
            ::posix_spawn(&pid_, RFENCD_EMU_SERIAL, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            pid_ = -1;
            ::close(out[0]);
            return;
        }
        // Its first line says the pty (and the link) is there.
        char c = 0;
        std::string line;
        while (::read(out[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        ::close(out[0]);
        started_ = line.rfind("pty ", 0) == 0;
    }
    ~SerialEmulator() { Kill(); }
    bool Started() const { return started_; }
    // As a pulled cable or a crash: no card saved on the way, the link left dangling.
    void Kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
    bool started_ = false;
};

// Waits (bounded) until block `block` of the card file holds `hex`.
bool CardFileHolds(const test_support::ScratchDir& dir, int block, const std::string& hex) {
    const auto until = Clock::now() + 5s;
    while (Clock::now() < until) {
        std::ifstream in(dir / "card.bin", std::ios::binary);
        std::string image((std::istreambuf_iterator<char>(in)), {});
        if (image.size() == 1024) {
            std::string found;
            for (int i = 0; i < 16; ++i) {
                char digits[3];
                std::snprintf(
                    digits, sizeof digits, "%02X",
                    static_cast<unsigned char>(image[static_cast<std::size_t>(block * 16 + i)]));
                found += digits;
            }
            if (found == hex) {
                return true;
            }
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// The next event of `method` (others skipped), within the client's receive limit.
std::optional<Json> NextEvent(WsClient& client, const std::string& method) {
    while (auto message = client.Receive()) {
        if (message->value("method", "") == method) {
            return message;
        }
    }
    return std::nullopt;
}

std::string Shown(const std::optional<Json>& message) {
    return message ? message->dump() : "no answer";
}

TEST(EmulatorKilled, MidWriteIsOutcomeUnknownMidDumpNoAnswerAndTheEncoderComesBackEachTime) {
    test_support::ScratchDir dir("rfencd_fault");
    const std::string config = (dir / "rfencd.conf").string();
    std::ofstream(config) << R"({"service": {"encoders": [{"name": "desk", "library": "corvex",
        "port": 7}], "reconnectMinMs": 50, "reconnectMaxMs": 200}})";
    // Reply 1 is the service's key load when it opens the encoder; a write of block 4 then takes
    // 2 (detection), 3 (key load), 4 (authentication) and 5 (the write). The write's reply and
    // the two after it (a retry's) are held back 5 s each, so the run stays in the middle of the
    // write until the emulator is killed, once the card shows the block written.
    auto emulator = std::make_unique<SerialEmulator>(dir, "delay=5000@5,delay=5000@6,delay=5000@7");
    ASSERT_TRUE(emulator->Started());
    RfencdProcess rfencd(RFENCD_PROGRAM, {"run", "--config", config},
                         {{"RFENC_COM7", (dir / "COM7").string()}}, dir / "rfencd.log", 30s);
    ASSERT_TRUE(rfencd.Started()) << rfencd.Output() << rfencd.LogTail();
    WsClient watcher(rfencd.Port(), 20s);
    ASSERT_TRUE(watcher.Hello(rfencd.Token()));
    ASSERT_TRUE(watcher.Call(
        Request(1, "events.subscribe", {{"events", {"encoder.lost", "encoder.back"}}})));
    WsClient client(rfencd.Port(), 20s);
    ASSERT_TRUE(client.Hello(rfencd.Token()));

    ASSERT_TRUE(client.Send(
        Request(2, "card.write", {{"block", 4}, {"data", kData}, {"transportKey", true}})));
    ASSERT_TRUE(CardFileHolds(dir, 4, kData)) << rfencd.LogTail();
    emulator->Kill();
    const auto written = client.Receive();
    ASSERT_TRUE(written);
    EXPECT_EQ(CodeOf(*written), code::kOutcomeUnknown) << written->dump();
    EXPECT_EQ((*written)["error"]["data"]["block"], 4);
    EXPECT_EQ((*written)["error"]["data"]["encoderLost"], true);
    EXPECT_TRUE(NextEvent(watcher, "encoder.lost"));
    const auto whileLost = client.Call(Request(3, "card.detect"));
    EXPECT_EQ(CodeOf(whileLost.value_or(Json())), code::kUnavailable) << Shown(whileLost);

    // Started again on the same link and card: reply 1 is the service's reconnect; a dump's
    // reply 20 is the read of block 11, held back with the two after it (a retry's).
    emulator = std::make_unique<SerialEmulator>(dir, "delay=5000@20,delay=5000@21,delay=5000@22");
    ASSERT_TRUE(emulator->Started());
    ASSERT_TRUE(NextEvent(watcher, "encoder.back")) << rfencd.LogTail();
    ASSERT_TRUE(client.Send(Request(4, "card.dump", {{"transportKey", true}})));
    // The first 19 replies take milliseconds; the held-back read, with its retries, seconds.
    std::this_thread::sleep_for(500ms);
    emulator->Kill();
    const auto dumped = client.Receive();
    ASSERT_TRUE(dumped);
    EXPECT_EQ(CodeOf(*dumped), code::kNoAnswer) << dumped->dump();
    EXPECT_EQ((*dumped)["error"]["data"]["encoderLost"], true);
    EXPECT_LT((*dumped)["error"]["data"]["blocksRead"], 64) << dumped->dump();
    EXPECT_TRUE(NextEvent(watcher, "encoder.lost"));

    emulator = std::make_unique<SerialEmulator>(dir, "");
    ASSERT_TRUE(emulator->Started());
    ASSERT_TRUE(NextEvent(watcher, "encoder.back")) << rfencd.LogTail();
    // Normal work again; the write had reached the card before its answer was lost.
    const auto dump = client.Call(Request(5, "card.dump", {{"transportKey", true}}));
    ASSERT_EQ(CodeOf(dump.value_or(Json())), 0) << Shown(dump);
    EXPECT_EQ((*dump)["result"]["blocks"][4], kData);
    const auto status = client.Call(Request(6, "service.status"));
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["result"]["encoders"][0]["state"], "open") << status->dump();
    EXPECT_EQ(rfencd.Stop(20s), 0) << rfencd.LogTail();
}

// The client of the lease, in a process of its own: it takes the lease of the serial encoder,
// writes block 8, sends a dump and says so on `ready`; then it waits to be killed. Made before
// the test starts any thread, so that the fork copies no other thread's locks.
pid_t StartLeaseHolder(std::uint16_t port, const std::string& token, int go, int ready) {
    const pid_t pid = ::fork();
    if (pid != 0) {
        return pid;
    }
    char c = 0;
    if (::read(go, &c, 1) != 1) {
        ::_exit(1);
    }
    WsClient holder(port, 10s);
    const bool held =
        holder.Hello(token) &&
        CodeOf(holder.Call(Request(1, "lease.acquire", {{"encoder", "corvex"}, {"ms", 30000}}))
                   .value_or(Json())) == 0 &&
        CodeOf(
            holder
                .Call(Request(
                    2, "card.write",
                    {{"encoder", "corvex"}, {"block", 8}, {"data", kData}, {"transportKey", true}}))
                .value_or(Json())) == 0 &&
        holder.Send(Request(3, "card.dump", {{"encoder", "corvex"}, {"transportKey", true}}));
    c = held ? 'y' : 'n';
    if (::write(ready, &c, 1) != 1 || !held) {
        ::_exit(1);
    }
    ::pause();
    ::_exit(0);
}

TEST(ClientKilled, MidLeaseItsLeaseEndsWithItsSocketAndTheNextClientProceeds) {
    test_support::ScratchDir dir("rfencd_fault");
    const std::string config = (dir / "rfencd.conf").string();
    std::ofstream(config) << "{}";
    RfencdProcess rfencd(RFENCD_PROGRAM, {"--emulate", "--config", config},
                         {{"RFENC_EMU_PACING", "0"}}, dir / "rfencd.log", 30s);
    ASSERT_TRUE(rfencd.Started()) << rfencd.Output() << rfencd.LogTail();
    int go[2];
    int ready[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t holder = StartLeaseHolder(rfencd.Port(), rfencd.Token(), go[0], ready[1]);
    ASSERT_GT(holder, 0);

    WsClient watcher(rfencd.Port(), 10s);
    ASSERT_TRUE(watcher.Hello(rfencd.Token()));
    ASSERT_TRUE(watcher.Call(Request(1, "events.subscribe", {{"events", {"lease.changed"}}})));
    WsClient next(rfencd.Port(), 10s);
    ASSERT_TRUE(next.Hello(rfencd.Token()));
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    char c = 0;
    const bool held = ::read(ready[0], &c, 1) == 1 && c == 'y';
    const auto acquired = NextEvent(watcher, "lease.changed");
    const auto refused = next.Call(
        Request(2, "card.read", {{"encoder", "corvex"}, {"block", 8}, {"transportKey", true}}));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    for (int fd : {go[0], go[1], ready[0], ready[1]}) {
        ::close(fd);
    }
    ASSERT_TRUE(held) << rfencd.LogTail();
    ASSERT_TRUE(acquired);
    EXPECT_EQ((*acquired)["params"]["reason"], "acquired");
    ASSERT_TRUE(refused);
    EXPECT_EQ(CodeOf(*refused), code::kBusy) << refused->dump();
    EXPECT_EQ((*refused)["error"]["data"]["leased"], true);

    // The socket closed with the process: the lease ends, told over the WebSocket.
    const auto ended = NextEvent(watcher, "lease.changed");
    ASSERT_TRUE(ended) << rfencd.LogTail();
    EXPECT_EQ((*ended)["params"]["reason"], "closed") << ended->dump();
    EXPECT_EQ((*ended)["params"]["connection"], nullptr);
    // The next client proceeds (once the dump the holder had sent has run to its end): it
    // reads what the holder's last verified step left, and takes the lease itself.
    const auto read = next.Call(
        Request(3, "card.read", {{"encoder", "corvex"}, {"block", 8}, {"transportKey", true}}));
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)["result"]["data"], kData) << read->dump();
    const auto taken = next.Call(Request(4, "lease.acquire", {{"encoder", "corvex"}}));
    EXPECT_EQ(CodeOf(taken.value_or(Json())), 0) << Shown(taken);
    EXPECT_EQ(rfencd.Stop(20s), 0) << rfencd.LogTail();
}

}  // namespace
}  // namespace rfencd::network_test
