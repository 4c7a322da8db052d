// SPDX-License-Identifier: MIT
// lease.changed events reach a subscriber in the order the lease changed: several clients take
// the USB encoder's lease and give it back as fast as they can, and a subscriber that follows
// the holder from the events must never see a lease acquired while another is held, or one
// released while none is.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "tests/common/scratch_dir.h"
#include "tests/rfencd/network/lease_observer.h"
#include "tests/rfencd/network/loopback_client.h"
#include "tests/rfencd/network/rfencd_process.h"

namespace rfencd::network_test {
namespace {

using namespace std::chrono_literals;

constexpr int kClients = 6;
constexpr int kAttemptsEach = 400;

TEST(LeaseEvents, ComeInTheOrderTheLeaseChanged) {
    test_support::ScratchDir dir("rfencd_lease_order");
    const std::string config = (dir / "rfencd.conf").string();
    std::ofstream(config) << "{}";
    RfencdProcess rfencd(RFENCD_PROGRAM, {"--emulate", "--config", config},
                         {{"RFENC_EMU_PACING", "0"}}, dir / "rfencd.log", 30s);
    ASSERT_TRUE(rfencd.Started()) << rfencd.Output() << rfencd.LogTail();
    const std::uint16_t port = rfencd.Port();
    const std::string token = rfencd.Token();
    LeaseObserver observer(port, token, 60s);
    ASSERT_TRUE(observer.Ready());

    std::atomic<long> acquired{0};
    std::atomic<long> failed{0};
    std::vector<std::thread> clients;
    for (int client = 0; client < kClients; ++client) {
        clients.emplace_back([port, &token, &acquired, &failed] {
            WsClient ws(port, 10s);
            if (!ws.Hello(token)) {
                ++failed;
                return;
            }
            for (int attempt = 0; attempt < kAttemptsEach; ++attempt) {
                const auto taken =
                    ws.Call(Request(1, "lease.acquire", {{"encoder", "pendrel"}, {"ms", 2000}}));
                const int code = taken ? CodeOf(*taken) : -1;
                if (code == code::kBusy) {
                    continue;
                }
                const auto released =
                    ws.Call(Request(2, "lease.release", {{"encoder", "pendrel"}}));
                if (code != 0 || !released || CodeOf(*released) != 0) {
                    ++failed;
                    return;
                }
                ++acquired;
            }
            ws.Close();
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    // The observer stops at a last lease of its own making on each encoder.
    WsClient closer(port, 10s);
    const auto connection = closer.Hello(token);
    ASSERT_TRUE(connection);
    observer.CloseWith(*connection);
    for (const char* encoder : kEncoders) {
        ASSERT_TRUE(closer.Call(Request(1, "lease.acquire", {{"encoder", encoder}})));
        ASSERT_TRUE(closer.Call(Request(2, "lease.release", {{"encoder", encoder}})));
    }
    const std::vector<ServiceEvent>& events = observer.Finish();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_GT(acquired.load(), kAttemptsEach / 2);  // the clients took turns, many times
    const long leases[kEncoderCount] = {1, acquired.load() + 1};
    std::string problems;
    for (const std::string& problem : LeaseEventProblems(events, leases)) {
        problems += problem + "\n";
    }
    EXPECT_EQ(problems, "");
    EXPECT_TRUE(observer.SawTheEnd());
    EXPECT_EQ(rfencd.Stop(20s), 0) << rfencd.LogTail();
}

}  // namespace
}  // namespace rfencd::network_test
