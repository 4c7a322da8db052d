// SPDX-License-Identifier: MIT
#include "tests/rfencd/network/load_workload.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "tests/rfencd/network/load_client_run.h"

namespace rfencd::network_test {

namespace {

constexpr int kLeaseMs = 10000;
// A lease job: the acquire, a write and a read of each lease block, the release.
constexpr int kLeaseJobRequests = 8;
constexpr char kLockCodeText[] = "123456";
constexpr char kLockBytes[] = "35ACF6";  // pendrel's card lock of 123456

std::string Hex(const std::array<std::uint8_t, 16>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

// 16 bytes: a tag, the three numbers, and a filler that depends on all of them.
std::string Pattern(std::uint8_t tag, int a, int b, int c) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[0] = tag;
    bytes[1] = static_cast<std::uint8_t>(a);
    bytes[2] = static_cast<std::uint8_t>(b >> 8);
    bytes[3] = static_cast<std::uint8_t>(b);
    bytes[4] = static_cast<std::uint8_t>(c);
    for (std::size_t i = 5; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(tag ^ (a * 31 + b * 7 + c * 13 + static_cast<int>(i)));
    }
    return Hex(bytes);
}

Json OnEncoder(int encoder, Json params = Json::object()) {
    params["encoder"] = kEncoders[encoder];
    return params;
}

Json Keyed(int encoder, Json params = Json::object()) {
    params["transportKey"] = true;
    return OnEncoder(encoder, std::move(params));
}

// ---- What a client does, one row each ----

void Status(ClientRun& run) {
    const Answer answer = run.Call("service.status", nullptr);
    if (!answer.Ok()) {
        return;
    }
    for (const Json& encoder : answer.Result()["encoders"]) {
        if (encoder.value("state", "") != "open") {
            run.Fail("service.status: " + encoder.dump());
        }
    }
}

void ListEncoders(ClientRun& run) {
    const Answer answer = run.Call("encoders.list", nullptr);
    if (answer.Ok() && answer.Result()["encoders"].size() != kEncoderCount) {
        run.Fail("encoders.list: " + answer.response.dump());
    }
}

void Info(ClientRun& run) {
    const Answer answer = run.Call("service.info", nullptr);
    if (answer.Ok() && answer.Result().value("service", "") != "rfencd") {
        run.Fail("service.info: " + answer.response.dump());
    }
}

void Detect(ClientRun& run) {
    const int encoder = run.AnyEncoder();
    const Answer answer = run.Call("card.detect", OnEncoder(encoder));
    if (answer.Ok() && answer.Result().value("serial", "") != run.Plan().serials[encoder]) {
        run.Fail(std::string("card.detect on ") + kEncoders[encoder] + ": " +
                 answer.response.dump());
    }
}

void ReadIdentity(ClientRun& run) {
    const int encoder = run.AnyEncoder();
    const std::vector<int> blocks = IdentityBlocks();
    const int block = blocks[static_cast<std::size_t>(run.Pick(static_cast<int>(blocks.size())))];
    const Answer answer = run.Call("card.read", Keyed(encoder, {{"block", block}}));
    run.Expect(answer, std::string("block ") + std::to_string(block) + " of " + kEncoders[encoder],
               IdentityData(encoder, block));
}

// A deadline of a few ms: run, or answered timed_out while it waits.
void ReadInAHurry(ClientRun& run) {
    const int encoder = run.AnyEncoder();
    const int block = IdentityBlocks().front();
    const Answer answer = run.Call(
        "card.read", Keyed(encoder, {{"block", block}, {"deadlineMs", 1 + run.Pick(3)}}), {}, true);
    run.Expect(answer, std::string("block ") + std::to_string(block) + " of " + kEncoders[encoder],
               IdentityData(encoder, block));
}

// The client's own block, written and read back in two requests of their own: no other client
// writes it, so the read shows the last write that was answered.
void WriteOwnBlock(ClientRun& run) {
    const int encoder = HomeEncoder(run.Client());
    const int block = OwnBlock(run.Client());
    const std::string data = OwnData(run.Client(), ++run.ownWrites_);
    const Answer written =
        run.Call("card.write", Keyed(encoder, {{"block", block}, {"data", data}}));
    if (written.Ok()) {
        run.ownData_ = data;
    }
    const Answer read = run.Call("card.read", Keyed(encoder, {{"block", block}}));
    run.Expect(read, "own block " + std::to_string(block), run.ownData_);
}

void LockCode(ClientRun& run) {
    const int encoder = run.AnyEncoder();
    const Answer answer =
        run.Call("lock.code", OnEncoder(encoder, {{"code", kLockCodeText}}), {code::kNotOffered});
    const bool offered = std::string(kEncoders[encoder]) == "pendrel";
    if (answer.outcome == Outcome::kRefusedAsMeant && offered) {
        run.Fail("lock.code on pendrel: " + answer.response.dump());
    } else if (answer.Ok() && (!offered || answer.Result().value("lockBytes", "") != kLockBytes)) {
        run.Fail(std::string("lock.code on ") + kEncoders[encoder] + ": " + answer.response.dump());
    }
}

void Display(ClientRun& run) {
    const int encoder = run.AnyEncoder();
    const int number = 100 * run.Client() + run.Pick(100);
    const Answer answer =
        run.Call("encoder.display", OnEncoder(encoder, {{"number", number}}), {code::kNotOffered});
    const bool offered = std::string(kEncoders[encoder]) == "pendrel";
    const bool done = answer.Ok() || answer.outcome == Outcome::kRefusedAsMeant;
    if (done && answer.Ok() != offered) {
        run.Fail(std::string("encoder.display on ") + kEncoders[encoder] + ": " +
                 answer.response.dump());
    }
}

void Dump(ClientRun& run) {
    // The serial encoder's dump is the longest request there is: a quarter of them.
    const int encoder = run.Pick(4) == 0 ? 0 : 1;
    const Answer answer = run.Call("card.dump", Keyed(encoder));
    if (!answer.Ok()) {
        return;
    }
    const Json& blocks = answer.Result()["blocks"];
    if (!blocks.is_array() || blocks.size() != 64 ||
        blocks[0].get<std::string>().rfind(run.Plan().serials[encoder], 0) != 0) {
        run.Fail(std::string("card.dump on ") + kEncoders[encoder] + ": " + answer.response.dump());
        return;
    }
    for (const int block : IdentityBlocks()) {
        if (blocks[static_cast<std::size_t>(block)] != IdentityData(encoder, block)) {
            run.Fail(std::string("card.dump on ") + kEncoders[encoder] + ": block " +
                     std::to_string(block) + " is " +
                     blocks[static_cast<std::size_t>(block)].dump());
        }
    }
}

// Under the lease: every lease block written with this job's data, then read back. Another
// client's write in between shows as data not this job's.
void LeaseJob(ClientRun& run) {
    const int encoder = run.AnyEncoder();
    const int job = ++run.leaseJobs_;
    const Answer acquired = run.Call("lease.acquire", OnEncoder(encoder, {{"ms", kLeaseMs}}));
    if (!acquired.Ok()) {
        return;  // busy: another client holds it
    }
    const auto from = Clock::now();
    if (acquired.Result().value("connection", std::uint64_t{0}) != run.Connection() ||
        acquired.Result().value("renewed", true)) {
        run.Fail("lease.acquire: " + acquired.response.dump());
    }
    ++run.Report().acquired[encoder];
    bool held = true;
    for (const int block : LeaseBlocks()) {
        const Answer written = run.Call(
            "card.write",
            Keyed(encoder, {{"block", block}, {"data", LeaseData(run.Client(), job, block)}}));
        if (!written.Ok()) {
            held = false;
            run.Fail("a write under the lease was not done: " + written.response.dump());
        }
    }
    for (const int block : LeaseBlocks()) {
        const Answer read = run.Call("card.read", Keyed(encoder, {{"block", block}}));
        if (!read.Ok()) {
            held = false;
            run.Fail("a read under the lease was not done: " + read.response.dump());
        }
        run.Expect(read, "lease block " + std::to_string(block),
                   LeaseData(run.Client(), job, block));
    }
    const auto to = Clock::now();
    const Answer released = run.Call("lease.release", OnEncoder(encoder));
    if (!released.Ok() || !released.Result().value("released", false)) {
        held = false;
        run.Fail("lease.release: " + released.response.dump());
    }
    if (held) {
        run.Report().leases.push_back({encoder, run.Connection(), from, to});
    }
}

void LeaseOnPost(ClientRun& run) {
    const Answer answer =
        run.Call("lease.acquire", OnEncoder(run.AnyEncoder()), {code::kNotAllowed});
    if (answer.Ok()) {
        run.Fail("lease.acquire on POST: " + answer.response.dump());
    }
}

enum class Who { kAny, kWebSocket, kPost };

struct Action {
    const char* name;
    int weight;
    Who who;
    int requests;
    void (*run)(ClientRun&);
};

const Action kActions[] = {
    {"service.status", 6, Who::kAny, 1, Status},
    {"encoders.list", 4, Who::kAny, 1, ListEncoders},
    {"service.info", 3, Who::kAny, 1, Info},
    {"card.detect", 10, Who::kAny, 1, Detect},
    {"card.read of an identity block", 30, Who::kAny, 1, ReadIdentity},
    {"card.read with a deadline of a few ms", 6, Who::kAny, 1, ReadInAHurry},
    {"card.write and card.read of the own block", 12, Who::kAny, 2, WriteOwnBlock},
    {"lock.code", 5, Who::kAny, 1, LockCode},
    {"encoder.display", 3, Who::kAny, 1, Display},
    {"card.dump", 2, Who::kAny, 1, Dump},
    {"a job under the lease", 3, Who::kWebSocket, kLeaseJobRequests, LeaseJob},
    {"lease.acquire on POST", 2, Who::kPost, 1, LeaseOnPost},
};

ClientReport Run(const LoadPlan& plan, int client, bool webSocket) {
    ClientRun run(plan, client, webSocket);
    if (!run.Connected()) {
        run.Report().tally.missing = plan.requestsPerClient;
        return std::move(run.Report());
    }
    std::vector<const Action*> actions;
    std::vector<int> weights;
    for (const Action& action : kActions) {
        if (action.who == Who::kAny || (action.who == Who::kWebSocket) == webSocket) {
            actions.push_back(&action);
            weights.push_back(action.weight);
        }
    }
    std::discrete_distribution<std::size_t> choose(weights.begin(), weights.end());
    Tally& tally = run.Report().tally;
    while (tally.requests < plan.requestsPerClient) {
        if (Clock::now() >= plan.deadline) {
            tally.missing = plan.requestsPerClient - tally.requests;
            run.Fail("the run's time was up with " + std::to_string(tally.missing) +
                     " requests still to make");
            break;
        }
        const Action* action = actions[choose(run.Random())];
        if (action->requests > plan.requestsPerClient - tally.requests) {
            continue;
        }
        action->run(run);
    }
    run.Finish();
    return std::move(run.Report());
}

}  // namespace

std::vector<int> IdentityBlocks() {
    return {4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18};
}

std::vector<int> LeaseBlocks() {
    return {20, 21, 22};
}

int OwnBlock(int client) {
    const int index = client / kEncoderCount;  // 0 to 24 on each encoder
    return (6 + index / 3) * 4 + index % 3;
}

std::string IdentityData(int encoder, int block) {
    return Pattern(0x1D, encoder, block, 0xA5);
}

std::string OwnData(int client, int serialNumber) {
    return Pattern(0x0C, client, serialNumber, 0x3C);
}

std::string LeaseData(int client, int job, int block) {
    return Pattern(0x1E, client, job, block);
}

void Tally::Add(const Tally& other) {
    requests += other.requests;
    answered += other.answered;
    busy += other.busy;
    timedOut += other.timedOut;
    failed += other.failed;
    missing += other.missing;
    maxLatency = std::max(maxLatency, other.maxLatency);
    for (const std::string& failure : other.failures) {
        if (failures.size() < kFailuresKept) {
            failures.push_back(failure);
        }
    }
}

ClientReport RunWebSocketClient(const LoadPlan& plan, int client) {
    return Run(plan, client, true);
}

ClientReport RunPostClient(const LoadPlan& plan, int client) {
    return Run(plan, client, false);
}

}  // namespace rfencd::network_test
