// SPDX-License-Identifier: MIT
// The encoder service's Dispatcher on any JSON value as a request, from a WebSocket connection
// or a one-shot POST, over an in-memory encoder (tests/rfencd/service/model_library.h), with a
// key file, a template folder, and inline keys allowed or not.
//
// Invariants: no crash or hang; exactly one reply per request, within a bound; nothing for a
// well-formed notification; else a JSON-RPC 2.0 response with the request's id (null when it had
// none that can be one) and either a result or an error with an integer code, a message and
// data.reason naming the code; no key of the key file in any reply or notification unless the
// input itself held it (after such an input the card is made new, since the input may have
// written the key's digits into a data block, where a dump rightly shows them).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "fuzz/fuzz_check.h"
#include "tests/rfencd/service/model_library.h"
#include "tools/cardkit/card/json_reading.h"
#include "tools/rfencd/core/log.h"
#include "tools/rfencd/service/service.h"

namespace {

using rfencd::Json;
using namespace std::chrono_literals;

constexpr const char* kKeys[] = {"3A7F19C2B45E", "5C0DE1A2B3F4"};

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool HoldsAKey(const std::string& lowerInput) {
    return std::any_of(std::begin(kKeys), std::end(kKeys), [&](const char* key) {
        return lowerInput.find(Lower(key)) != std::string::npos;
    });
}

// No key of the key file in `text`, unless the input held it.
void CheckNoKey(const std::string& input, const std::string& text) {
    const std::string lowerText = Lower(text);
    for (const char* key : kKeys) {
        const std::string lowerKey = Lower(key);
        FUZZ_CHECK(lowerText.find(lowerKey) == std::string::npos ||
                   input.find(lowerKey) != std::string::npos);
    }
}

class Peer : public rfencd::Peer {
  public:
    Peer(std::uint64_t id, bool lasting) : id_(id), lasting_(lasting) {}
    std::uint64_t Id() const override { return id_; }
    bool Lasting() const override { return lasting_; }
    std::string_view Origin() const override { return ""; }
    void Notify(Json notification) override {
        FUZZ_CHECK(notification["jsonrpc"] == "2.0" && notification["method"].is_string() &&
                   !notification.contains("id"));
        const std::lock_guard lock(mutex_);
        notes_.push_back(notification.dump());
    }
    // The notifications since the last call.
    std::vector<std::string> Take() {
        const std::lock_guard lock(mutex_);
        return std::exchange(notes_, {});
    }

  private:
    std::uint64_t id_;
    bool lasting_;
    std::mutex mutex_;
    std::vector<std::string> notes_;
};

struct Harness {
    Harness() {
        rfencd::SetLogMinimum(rfencd::LogLevel::kError);
        folder =
            std::filesystem::temp_directory_path() / ("fuzz_rfencd_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "templates");
        const auto keyFile = folder / "keys.conf";
        std::ofstream(keyFile) << "hotel_a = " << kKeys[0] << "\nhotel_b = " << kKeys[1] << "\n";
        ::chmod(keyFile.c_str(), 0600);
        std::ofstream(folder / "templates" / "room.json")
            << R"({"blocks": {"4": "0000012D0000000000000000000000A5"},
                   "trailers": {"1": {"key_a": "hotel_a", "key_b": "hotel_b"}}})";
        for (int i = 0; i < 2; ++i) {
            rfencd::ServiceSettings settings;
            settings.keyFile = keyFile.string();
            settings.templateDir = (folder / "templates").string();
            settings.allowInlineKeys = i == 1;
            settings.queueLimit = 4;
            settings.defaultDeadline = 2000ms;
            settings.maxDeadline = 4000ms;
            settings.maxLease = 200ms;
            settings.cardPoll = 50ms;
            settings.retries = 1;
            rfencd::EncoderSettings encoder;
            encoder.name = "desk";
            encoder.library = "model";
            settings.encoders = {encoder};
            std::string error;
            models[i] = std::make_shared<rfencd_test::ModelLibrary>();
            services[i] = rfencd::StartService(
                settings,
                [model = models[i]](const rfencd::EncoderSettings&, cardkit::Problem*) {
                    return rfencd_test::ModelDevice(model);
                },
                &error);
            FUZZ_CHECK(services[i] != nullptr);
        }
    }

    std::filesystem::path folder;
    std::shared_ptr<rfencd_test::ModelLibrary> models[2];
    std::unique_ptr<rfencd::EncoderService> services[2];
    std::shared_ptr<Peer> peers[2] = {std::make_shared<Peer>(1, true),
                                      std::make_shared<Peer>(2, false)};
    std::uint64_t inputs = 0;
};

// Whether the request is a well-formed notification (no id), which is answered with nothing.
bool IsNotification(const Json& request) {
    return request.is_object() && !request.contains("id") && request.contains("jsonrpc") &&
           request["jsonrpc"] == "2.0" && request.contains("method") &&
           request["method"].is_string() &&
           (!request.contains("params") || request["params"].is_object() ||
            request["params"].is_array());
}

void CheckResponse(const Json& request, const Json& response) {
    FUZZ_CHECK(response.is_object() && response["jsonrpc"] == "2.0" && response.contains("id"));
    const bool hadId =
        request.is_object() && request.contains("id") &&
        (request["id"].is_string() || request["id"].is_number() || request["id"].is_null());
    FUZZ_CHECK(response["id"] == (hadId ? request["id"] : Json()));
    FUZZ_CHECK(response.contains("result") != response.contains("error"));
    if (response.contains("error")) {
        const Json& error = response["error"];
        FUZZ_CHECK(error["code"].is_number_integer() && error["message"].is_string() &&
                   error["data"].is_object() &&
                   error["data"]["reason"] == rfencd::CodeName(error["code"].get<int>()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness harness;
    if (size < 1) {
        return 0;
    }
    // First byte: which service (inline keys allowed or not) and which connection.
    const std::uint8_t choice = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string reason;
    auto request = cardkit::ParseJsonDocument(text, &reason);
    if (!request) {
        return 0;
    }
    const std::string input = Lower(text);
    rfencd::EncoderService& service = *harness.services[choice & 1];
    auto& peer = harness.peers[(choice >> 1) & 1];

    std::mutex mutex;
    std::condition_variable answered;
    int replies = 0;
    Json response;
    const bool notification = IsNotification(*request);
    service.Call(peer, *request, [&](Json reply) {
        const std::lock_guard lock(mutex);
        ++replies;
        response = std::move(reply);
        answered.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        FUZZ_CHECK(answered.wait_for(lock, 10s, [&] { return replies > 0; }));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));  // a second reply would come now
    {
        const std::lock_guard lock(mutex);
        FUZZ_CHECK(replies == 1);
        FUZZ_CHECK(response.is_null() == notification);
        if (!notification) {
            CheckResponse(*request, response);
            CheckNoKey(input, response.dump());
        }
    }
    for (auto& each : harness.peers) {
        for (const std::string& note : each->Take()) {
            CheckNoKey(input, note);
        }
    }
    if (HoldsAKey(input)) {
        for (auto& model : harness.models) {
            model->SetCard(rfenc::emu::Card::New());
        }
    }
    if (++harness.inputs % 64 == 0) {
        service.Closed(peer->Id());  // its lease and subscriptions end
    }
    return 0;
}
