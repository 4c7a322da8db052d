// SPDX-License-Identifier: MIT
#include "tests/rfencd/network/lease_observer.h"

#include <algorithm>
#include <string_view>

namespace rfencd::network_test {

namespace {

int EncoderIndex(const std::string& name) {
    for (int i = 0; i < kEncoderCount; ++i) {
        if (name == kEncoders[i]) {
            return i;
        }
    }
    return -1;
}

}  // namespace

LeaseObserver::LeaseObserver(std::uint16_t port, const std::string& token, Milliseconds limit)
    : ws_(port, limit) {
    if (!ws_.Open() || !ws_.Hello(token)) {
        return;
    }
    const auto subscribed =
        ws_.Call(Request("subscribe", "events.subscribe",
                         {{"events", {"lease.changed", "encoder.lost", "encoder.back"}}}));
    if (!subscribed || CodeOf(*subscribed) != 0) {
        return;
    }
    ready_ = true;
    thread_ = std::thread([this] { Read(); });
}

LeaseObserver::~LeaseObserver() {
    // The reader ends by itself: at the closing client's leases, or at the receive limit.
    if (thread_.joinable()) {
        thread_.join();
    }
}

void LeaseObserver::Read() {
    // The closing client's lease: begun, then ended, on each encoder.
    int closerState[kEncoderCount] = {};
    while (auto message = ws_.Receive()) {
        ServiceEvent event;
        event.method = message->value("method", "");
        const Json& params = (*message)["params"];
        if (params.is_object()) {
            event.encoder = EncoderIndex(params.value("encoder", ""));
            event.reason = params.value("reason", "");
            if (params.contains("connection") && params["connection"].is_number_unsigned()) {
                event.connection = params["connection"].get<std::uint64_t>();
            }
        }
        events_.push_back(event);
        if (event.method != "lease.changed" || event.encoder < 0) {
            continue;
        }
        int& state = closerState[event.encoder];
        const std::uint64_t closer = closer_.load();
        if (event.reason == "acquired") {
            state = closer != 0 && event.connection == closer ? 1 : 0;
        } else if (state == 1) {
            state = 2;
        }
        if (std::all_of(std::begin(closerState), std::end(closerState),
                        [](int s) { return s == 2; })) {
            sawTheEnd_ = true;
            return;
        }
    }
}

const std::vector<ServiceEvent>& LeaseObserver::Finish() {
    if (thread_.joinable()) {
        thread_.join();
    }
    ws_.Close();
    return events_;
}

std::vector<std::string> LeaseEventProblems(const std::vector<ServiceEvent>& events,
                                            const long acquired[kEncoderCount]) {
    std::vector<std::string> problems;
    std::optional<std::uint64_t> holder[kEncoderCount];
    long began[kEncoderCount] = {};
    long ended[kEncoderCount] = {};
    for (const ServiceEvent& event : events) {
        if (event.method != "lease.changed") {
            problems.push_back(event.method + " (" + event.reason + ") came during the run");
            continue;
        }
        if (event.encoder < 0) {
            problems.push_back("a lease.changed event names no encoder of the service");
            continue;
        }
        const std::string encoder = kEncoders[event.encoder];
        auto& held = holder[event.encoder];
        if (event.reason == "acquired") {
            if (!event.connection) {
                problems.push_back(encoder + ": a lease acquired by no connection");
            } else if (held && *held != *event.connection) {
                problems.push_back(encoder + ": acquired by connection " +
                                   std::to_string(*event.connection) + " while connection " +
                                   std::to_string(*held) + " held it");
            }
            if (!held) {
                ++began[event.encoder];
            }
            held = event.connection;
        } else {
            if (!held) {
                problems.push_back(encoder + ": a lease " + event.reason + " while none was held");
            } else if (event.reason != "released") {
                problems.push_back(encoder + ": a lease of connection " + std::to_string(*held) +
                                   " " + event.reason + ", where every holder releases it");
            }
            ++ended[event.encoder];
            held.reset();
        }
    }
    // The first few of a run's problems say what is wrong; the counts below say how often.
    constexpr std::size_t kShown = 12;
    if (problems.size() > kShown) {
        const std::size_t more = problems.size() - kShown;
        problems.resize(kShown);
        problems.push_back("... and " + std::to_string(more) + " more");
    }
    for (int e = 0; e < kEncoderCount; ++e) {
        const std::string encoder = kEncoders[e];
        if (holder[e]) {
            problems.push_back(encoder + ": still held by connection " +
                               std::to_string(*holder[e]) + " after the run");
        }
        if (began[e] != acquired[e] || ended[e] != acquired[e]) {
            problems.push_back(encoder + ": " + std::to_string(acquired[e]) +
                               " leases acquired, events of " + std::to_string(began[e]) +
                               " begun and " + std::to_string(ended[e]) + " ended");
        }
    }
    return problems;
}

}  // namespace rfencd::network_test
