// SPDX-License-Identifier: MIT
// A WebSocket client that subscribes to the lease and encoder events and keeps them, on a
// thread of its own, until it has seen the closing client's lease begin and end on every
// encoder; and the check that the events show one holder at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/rfencd/network/emulated_encoders.h"
#include "tests/rfencd/network/loopback_client.h"

namespace rfencd::network_test {

struct ServiceEvent {
    std::string method;  // lease.changed, encoder.lost, encoder.back
    int encoder = -1;    // index in kEncoders
    std::string reason;
    std::optional<std::uint64_t> connection;
};

class LeaseObserver {
  public:
    // Connects to the service on 127.0.0.1:`port`; every read waits at most `limit`.
    LeaseObserver(std::uint16_t port, const std::string& token, Milliseconds limit);
    ~LeaseObserver();
    // Subscribed, and reading.
    bool Ready() const { return ready_; }
    // The last lease to look for: once `connection`'s lease has begun and ended on every
    // encoder, the observer stops.
    void CloseWith(std::uint64_t connection) { closer_ = connection; }
    // Waits for the thread (bounded by the receive limit) and closes the connection; the events
    // it kept.
    const std::vector<ServiceEvent>& Finish();
    // Whether it stopped for the closing client's leases (not for a closed or silent socket).
    bool SawTheEnd() const { return sawTheEnd_; }

  private:
    void Read();

    WsClient ws_;
    bool ready_ = false;
    std::atomic<std::uint64_t> closer_{0};
    std::vector<ServiceEvent> events_;
    bool sawTheEnd_ = false;
    std::thread thread_;
};

// What is wrong with the lease events of one run in which `acquired` leases were taken (none
// ends other than by release): an acquire while another holds the lease, an end with no
// holder, a lease left held, other counts, an encoder lost.
std::vector<std::string> LeaseEventProblems(const std::vector<ServiceEvent>& events,
                                            const long acquired[kEncoderCount]);

}  // namespace rfencd::network_test
