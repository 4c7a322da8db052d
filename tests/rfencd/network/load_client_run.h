// SPDX-License-Identifier: MIT
// One client's run in the load test: its connection (a WebSocket after its hello, or POST), its
// counts, and the checks of every answer it gets.
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/rfencd/network/load_workload.h"
#include "tests/rfencd/network/loopback_client.h"

namespace rfencd::network_test {

// The longest a request may wait for its answer: far beyond a full queue of dumps, so that
// only a service that does not answer reaches it.
constexpr Milliseconds kAnswerLimit{20000};
constexpr std::size_t kFailuresKept = 12;
// After a busy answer a client waits this long, and up to the spread more, before its next
// request.
constexpr Milliseconds kBusyPause{5};
constexpr int kBusyPauseSpread = 20;

enum class Outcome { kResult, kRefusedAsMeant, kBusy, kTimedOut, kFailed };

struct Answer {
    Outcome outcome;
    Json response;
    bool Ok() const { return outcome == Outcome::kResult; }
    const Json& Result() const { return response["result"]; }
};

// One client's run: its connection, its counts, and the checks of what it is answered.
class ClientRun {
  public:
    ClientRun(const LoadPlan& plan, int client, bool webSocket)
        : plan_(plan), client_(client), random_(static_cast<unsigned>(client) * 7919U + 1U) {
        if (webSocket) {
            ws_ = std::make_unique<WsClient>(plan.port, kAnswerLimit);
            const auto connection = ws_->Open() ? ws_->Hello(plan.token) : std::nullopt;
            if (!connection) {
                Fail("the WebSocket did not open, or its hello was not answered");
                ws_.reset();
                return;
            }
            connection_ = *connection;
        } else {
            post_ = std::make_unique<PostClient>(plan.port, plan.token, kAnswerLimit);
        }
        ownData_ = OwnData(client, 0);  // as the set-up wrote it
    }

    bool Connected() const { return ws_ != nullptr || post_ != nullptr; }
    // Half the WebSockets close with the closing handshake, half just drop the socket.
    void Finish() {
        if (ws_ && client_ % 4 == 1) {
            ws_->Drop();
        } else if (ws_) {
            ws_->Close();
        } else if (post_) {
            post_->Disconnect();
        }
    }
    bool WebSocket() const { return ws_ != nullptr; }
    int Client() const { return client_; }
    std::uint64_t Connection() const { return connection_; }
    const LoadPlan& Plan() const { return plan_; }
    ClientReport& Report() { return report_; }
    std::mt19937& Random() { return random_; }
    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }
    int AnyEncoder() { return Pick(kEncoderCount); }

    // One request. `meant`: error codes this request is meant to get (answered, not failed);
    // `mayTimeOut`: its deadline is short on purpose.
    Answer Call(const std::string& method, Json params, std::vector<int> meant = {},
                bool mayTimeOut = false) {
        Tally& tally = report_.tally;
        ++tally.requests;
        const std::string id = "c" + std::to_string(client_) + "-" + std::to_string(tally.requests);
        const Json request = Request(id, method, std::move(params));
        const auto sent = Clock::now();
        int status = 200;
        const std::optional<Json> response =
            ws_ ? ws_->Call(request) : post_->Call(request, &status);
        tally.maxLatency = std::max(tally.maxLatency, Clock::now() - sent);
        if (!response) {
            Fail(method + ": no answer within " + std::to_string(kAnswerLimit.count()) + " ms");
            return {Outcome::kFailed, Json()};
        }
        if (status != 200 || !response->contains("id") || (*response)["id"] != id) {
            Fail(method + ": HTTP " + std::to_string(status) + ", an answer not to " + id + ": " +
                 response->dump());
            return {Outcome::kFailed, *response};
        }
        const int code = CodeOf(*response);
        if (code == 0) {
            ++tally.answered;
            return {Outcome::kResult, *response};
        }
        if (std::find(meant.begin(), meant.end(), code) != meant.end()) {
            ++tally.answered;
            return {Outcome::kRefusedAsMeant, *response};
        }
        if (code == code::kBusy) {
            ++tally.busy;
            // As a client would: a moment before the next request.
            std::this_thread::sleep_for(kBusyPause + Milliseconds(Pick(kBusyPauseSpread)));
            return {Outcome::kBusy, *response};
        }
        if (code == code::kTimedOut && mayTimeOut) {
            ++tally.timedOut;
            return {Outcome::kTimedOut, *response};
        }
        Fail(method + ": " + response->dump());
        return {Outcome::kFailed, *response};
    }

    void Fail(const std::string& what) {
        Tally& tally = report_.tally;
        ++tally.failed;
        if (tally.failures.size() < kFailuresKept) {
            tally.failures.push_back("client " + std::to_string(client_) + ": " + what);
        }
    }

    // The data of a block read, checked against what it must hold.
    void Expect(const Answer& answer, const std::string& what, const std::string& data) {
        if (answer.Ok() && answer.Result().value("data", "") != data) {
            Fail(what + ": read " + answer.Result().value("data", "?") + ", must be " + data);
        }
    }

    std::string ownData_;
    int ownWrites_ = 0;
    int leaseJobs_ = 0;

  private:
    const LoadPlan& plan_;
    const int client_;
    std::mt19937 random_;
    std::unique_ptr<WsClient> ws_;
    std::unique_ptr<PostClient> post_;
    std::uint64_t connection_ = 0;
    ClientReport report_;
};

}  // namespace rfencd::network_test
