// SPDX-License-Identifier: MIT
// What the clients of the load test do against rfencd --emulate, and what they count. Each of
// the two encoders' cards is laid out so that every answer can be checked by whoever gets it:
//   - identity blocks (sectors 1 to 4) hold data that names their encoder and block;
//   - lease blocks (sector 5) are written only under the encoder's lease, by its holder, who
//     reads them back before it releases the lease;
//   - own blocks (sectors 6 to 14) belong to one client each, which alone writes them.
// So an answer carrying another block's, another encoder's or another client's data shows.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tests/rfencd/network/emulated_encoders.h"
#include "tools/rfencd/core/rpc.h"

namespace rfencd::network_test {

using Clock = std::chrono::steady_clock;

// The card layout above.
std::vector<int> IdentityBlocks();
std::vector<int> LeaseBlocks();
// The own block of the client `client` on its home encoder (client % 2).
int OwnBlock(int client);
inline int HomeEncoder(int client) {
    return client % kEncoderCount;
}
inline constexpr int kClientsPerEncoder = 25;

// 32 hex digits each.
std::string IdentityData(int encoder, int block);
std::string OwnData(int client, int serialNumber);
std::string LeaseData(int client, int job, int block);

// What the whole run shares: where the service is, what its cards hold, and when to stop.
struct LoadPlan {
    std::uint16_t port = 0;  // of the service, on 127.0.0.1
    std::string token;
    std::string serials[kEncoderCount];  // the card in each encoder's field
    int requestsPerClient = 200;
    Clock::time_point deadline;  // no request is started after it: what is left counts as missing
};

// One lease a client held, as it saw it: from the acquire's answer to sending the release.
struct LeaseSpan {
    int encoder;
    std::uint64_t connection;
    Clock::time_point from;
    Clock::time_point to;
};

struct Tally {
    long requests = 0;  // sent
    long answered = 0;  // a result, or the refusal the request was meant to get
    long busy = 0;
    long timedOut = 0;  // only requests with a short deadline may be
    long failed = 0;    // anything else: a wrong answer, another's data, no answer
    long missing = 0;   // not sent before the run's deadline
    Clock::duration maxLatency{};
    std::vector<std::string> failures;  // the first few, for the test's message

    void Add(const Tally& other);
};

struct ClientReport {
    Tally tally;
    std::vector<LeaseSpan> leases;
    long acquired[kEncoderCount] = {};  // leases this client was given, by encoder
};

// Client `client` (0 to 49) makes plan.requestsPerClient requests, on a WebSocket (leases
// among them) or with POST.
ClientReport RunWebSocketClient(const LoadPlan& plan, int client);
ClientReport RunPostClient(const LoadPlan& plan, int client);

}  // namespace rfencd::network_test
