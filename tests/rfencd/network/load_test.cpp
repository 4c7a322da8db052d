// SPDX-License-Identifier: MIT
// The load test: 50 clients of 200 requests each against the program rfencd --emulate (both
// encoders) on an ephemeral loopback port, 34 on WebSockets and 16 with POST, cheap methods and
// runs on the card mixed (load_workload.h). Every request must be answered, or refused as busy,
// or (a short deadline on purpose) timed out; no answer may carry another block's, encoder's or
// client's data; the lease has one holder at a time, as its events, the clients' own spans and
// the data under it show; and the service's descriptors and memory come back to where they were.
//
// The emulators run unpaced (RFENC_EMU_PACING=0): paced, the serial encoder's runs (a block read
// about 25 ms, a dump 0.8 s) would not fit in a minute for this many clients, and on a loaded
// machine a paced emulator that is not scheduled in time breaks replies off, which the libraries
// rightly report as garbled (emulator/README.md). The serial encoder library keeps its own
// pauses, so its runs still take milliseconds (a read about 7 ms, a dump 130 ms).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>

#include "tests/common/scratch_dir.h"
#include "tests/rfencd/network/lease_observer.h"
#include "tests/rfencd/network/load_workload.h"
#include "tests/rfencd/network/loopback_client.h"
#include "tests/rfencd/network/rfencd_process.h"

namespace rfencd::network_test {
namespace {

using namespace std::chrono_literals;

constexpr int kClients = 50;
constexpr int kRequestsPerClient = 200;
// The bound on the clients' run (no request is started after it, and what is left fails the
// test): 60 s, the goal for 10000 requests; the run takes about 5 s on 2 cores. How much the
// service's resident memory may have grown after it: glibc keeps some of what 50 connections'
// buffers took (about 0.6 MiB, the same after 10000 requests as after 40000), and a leak of
// 0.5 KiB a request would exceed the bound.
#if defined(RFENCD_LOAD_SANITIZED)
// With AddressSanitizer each request costs ten times the work (about 25 s on 2 cores): the bound
// only catches a hang. The sanitizer holds freed memory in quarantine (16 MiB for the service)
// and keeps its allocator's pages: about 38 MiB more after the run, as after 30000 requests;
// a leak shows at the service's exit.
constexpr auto kRunLimit = 150s;
constexpr long kMemoryGrowthKiB = 48 * 1024;
#else
constexpr auto kRunLimit = 60s;
constexpr long kMemoryGrowthKiB = 4 * 1024;
#endif

bool IsPost(int client) {
    return client % 3 == 2;
}

// Both cards as the layout of load_workload.h wants them; the serial of each card.
::testing::AssertionResult SetUpCards(LoadPlan& plan) {
    WsClient setup(plan.port, 10s);
    if (!setup.Open() || !setup.Hello(plan.token)) {
        return ::testing::AssertionFailure() << "the set-up client could not connect";
    }
    int id = 0;
    for (int e = 0; e < kEncoderCount; ++e) {
        const Json onEncoder{{"encoder", kEncoders[e]}, {"transportKey", true}};
        const auto card = setup.Call(Request(++id, "card.detect", {{"encoder", kEncoders[e]}}));
        if (!card || CodeOf(*card) != 0) {
            return ::testing::AssertionFailure() << "card.detect: " << (card ? card->dump() : "");
        }
        plan.serials[e] = (*card)["result"]["serial"];
        std::map<int, std::string> blocks;
        for (const int block : IdentityBlocks()) {
            blocks[block] = IdentityData(e, block);
        }
        for (int client = e; client < kClients; client += kEncoderCount) {
            blocks[OwnBlock(client)] = OwnData(client, 0);
        }
        for (const auto& [block, data] : blocks) {
            Json params = onEncoder;
            params["block"] = block;
            params["data"] = data;
            const auto written = setup.Call(Request(++id, "card.write", params));
            if (!written || CodeOf(*written) != 0) {
                return ::testing::AssertionFailure()
                       << "card.write: " << (written ? written->dump() : "");
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// The spans in which clients held a lease, as they saw them, overlap on no encoder.
std::vector<std::string> OverlappingSpans(std::vector<LeaseSpan> spans) {
    std::sort(spans.begin(), spans.end(), [](const LeaseSpan& a, const LeaseSpan& b) {
        return a.encoder != b.encoder ? a.encoder < b.encoder : a.from < b.from;
    });
    std::vector<std::string> problems;
    for (std::size_t i = 1; i < spans.size(); ++i) {
        const LeaseSpan& before = spans[i - 1];
        const LeaseSpan& after = spans[i];
        if (before.encoder == after.encoder && after.from < before.to) {
            problems.push_back(std::string(kEncoders[after.encoder]) + ": connection " +
                               std::to_string(after.connection) + " held the lease while " +
                               std::to_string(before.connection) + " still did");
        }
    }
    return problems;
}

// Takes the lease of every encoder once and gives it back: the observer's sign that the run's
// events are all in.
void CloseTheRun(const LoadPlan& plan, LeaseObserver& observer) {
    WsClient closer(plan.port, 10s);
    const auto connection = closer.Open() ? closer.Hello(plan.token) : std::nullopt;
    ASSERT_TRUE(connection) << "the closing client could not connect";
    observer.CloseWith(*connection);
    for (const char* encoder : kEncoders) {
        const auto acquired =
            closer.Call(Request(1, "lease.acquire", {{"encoder", encoder}, {"ms", 5000}}));
        ASSERT_TRUE(acquired && CodeOf(*acquired) == 0) << (acquired ? acquired->dump() : "");
        const auto released = closer.Call(Request(2, "lease.release", {{"encoder", encoder}}));
        ASSERT_TRUE(released && CodeOf(*released) == 0) << (released ? released->dump() : "");
    }
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += "  " + line + "\n";
    }
    return text;
}

TEST(Load, FiftyClientsOfTwoHundredRequestsGetTheirOwnAnswersAndTheServiceComesBack) {
    test_support::ScratchDir dir("rfencd_load");
    const std::string config = (dir / "rfencd.conf").string();
    std::ofstream(config) << "{}";
    Environment environment{{"RFENC_EMU_PACING", "0"}};
#if defined(RFENCD_LOAD_SANITIZED)
    const char* given = std::getenv("ASAN_OPTIONS");
    environment.emplace_back("ASAN_OPTIONS", std::string(given != nullptr ? given : "") +
                                                 (given != nullptr ? ":" : "") +
                                                 "quarantine_size_mb=16");
#endif
    RfencdProcess rfencd(RFENCD_PROGRAM, {"--emulate", "--config", config}, environment,
                         dir / "rfencd.log", 30s);
    ASSERT_TRUE(rfencd.Started()) << rfencd.Output() << rfencd.LogTail();
    const int startDescriptors = rfencd.OpenDescriptors();

    LoadPlan plan;
    plan.port = rfencd.Port();
    plan.token = rfencd.Token();
    plan.requestsPerClient = kRequestsPerClient;
    ASSERT_TRUE(SetUpCards(plan)) << rfencd.LogTail();
    // The baseline: after the set-up's requests, once its connection is gone.
    const int descriptorsBefore = rfencd.WaitForDescriptors(startDescriptors, 5s);
    const std::string openBefore = rfencd.DescribeDescriptors();
    const long memoryBefore = rfencd.ResidentKiB();

    LeaseObserver observer(plan.port, plan.token, kRunLimit + 10s);
    ASSERT_TRUE(observer.Ready());
    const auto started = Clock::now();
    plan.deadline = started + kRunLimit;
    std::vector<std::future<ClientReport>> clients;
    for (int client = 0; client < kClients; ++client) {
        clients.push_back(std::async(std::launch::async,
                                     IsPost(client) ? RunPostClient : RunWebSocketClient,
                                     std::cref(plan), client));
    }
    Tally total;
    std::vector<LeaseSpan> spans;
    long acquired[kEncoderCount] = {};
    for (auto& client : clients) {
        ClientReport report = client.get();
        total.Add(report.tally);
        spans.insert(spans.end(), report.leases.begin(), report.leases.end());
        for (int e = 0; e < kEncoderCount; ++e) {
            acquired[e] += report.acquired[e];
        }
    }
    const std::chrono::duration<double> took = Clock::now() - started;
    CloseTheRun(plan, observer);
    for (long& count : acquired) {
        ++count;  // the closing client's
    }
    const std::vector<ServiceEvent>& events = observer.Finish();

    const int descriptorsAfter = rfencd.WaitForDescriptors(descriptorsBefore, 10s);
    const long memoryAfter = rfencd.ResidentKiB();
    std::printf(
        "rfencd load: %d clients (%d WebSocket, %d POST) x %d requests in %.1f s\n"
        "  requests %ld: answered %ld, busy %ld, timed out %ld (deadlines of 1-3 ms), "
        "failed %ld, not made %ld\n"
        "  leases %ld on corvex, %ld on pendrel (with the closing client's); %zu events seen\n"
        "  longest wait for an answer %.0f ms\n"
        "  rfencd descriptors %d before, %d after; resident memory %ld KiB before, %ld KiB after "
        "(%+ld KiB, bound %+ld KiB)\n",
        kClients, kClients - kClients / 3, kClients / 3, kRequestsPerClient, took.count(),
        total.requests, total.answered, total.busy, total.timedOut, total.failed, total.missing,
        acquired[0], acquired[1], events.size(),
        std::chrono::duration<double, std::milli>(total.maxLatency).count(), descriptorsBefore,
        descriptorsAfter, memoryBefore, memoryAfter, memoryAfter - memoryBefore, kMemoryGrowthKiB);
    std::fflush(stdout);

    EXPECT_EQ(total.requests, long{kClients} * kRequestsPerClient);
    EXPECT_EQ(total.answered + total.busy + total.timedOut, total.requests)
        << Lines(total.failures) << rfencd.LogTail();
    EXPECT_EQ(total.failed, 0) << Lines(total.failures);
    EXPECT_GT(total.answered, total.requests / 4) << "mostly refused: the run shows little";
    EXPECT_TRUE(observer.SawTheEnd()) << "the observer missed the closing client's leases";
    EXPECT_EQ(Lines(LeaseEventProblems(events, acquired)), "");
    EXPECT_EQ(Lines(OverlappingSpans(spans)), "");
    EXPECT_EQ(descriptorsAfter, descriptorsBefore) << "before:\n"
                                                   << openBefore << "after:\n"
                                                   << rfencd.DescribeDescriptors();
    EXPECT_LE(memoryAfter - memoryBefore, kMemoryGrowthKiB);
    // A clean stop (and, in a sanitizer build, no leak at exit).
    EXPECT_EQ(rfencd.Stop(30s), 0) << rfencd.LogTail();
}

}  // namespace
}  // namespace rfencd::network_test
