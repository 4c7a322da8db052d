// SPDX-License-Identifier: MIT
// The corvex link open on COM1 of the scripted OS layer, with the encoder answering the first
// command it receives with given bytes (all at once) and then staying silent. The line is in
// step when the session starts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "corvex/line_history.h"
#include "fuzz/fuzz_check.h"
#include "include/corvex.h"
#include "platform/fake/fake_os.h"

namespace rfenc::fuzz {

class CorvexSession {
  public:
    explicit CorvexSession(std::span<const std::uint8_t> answer) {
        auto& fake = rfenc::fake::FakeOs::Get();
        fake.Reset();
        // Every input plays a process of its own whose port is in step: what an earlier input
        // left on the line must not change this one's verdict.
        rfenc::corvex::ResetLineHistories(rfenc::corvex::LineState::kInStep);
        handle_ = rf_init(0, 57600);
        FUZZ_CHECK(handle_ != 0 && handle_ != CORVEX_ALREADY_OPEN);
        fake.ClearCalls();
        auto pending = std::make_shared<std::vector<std::uint8_t>>(answer.begin(), answer.end());
        fake.SetResponder([pending](rfenc::fake::FakeOs& f, rfenc::os::Handle port,
                                    std::span<const std::uint8_t> /*written*/) {
            if (!pending->empty()) {
                f.Deliver(port, *pending);
                pending->clear();
            }
        });
    }
    ~CorvexSession() { rf_exit(handle_); }
    CorvexSession(const CorvexSession&) = delete;
    CorvexSession& operator=(const CorvexSession&) = delete;

    ReaderHandle Handle() const { return handle_; }
    static rfenc::fake::FakeOs& Fake() { return rfenc::fake::FakeOs::Get(); }
    // PortResync ends with a purge of both directions; the purge before each command only clears
    // the receive side.
    static std::size_t Resyncs() {
        const auto purges = Fake().CallsOf(rfenc::fake::Op::PurgeComm);
        return static_cast<std::size_t>(std::count_if(
            purges.begin(), purges.end(),
            [](const rfenc::fake::Call& call) { return call.a != rfenc::os::kPurgeRxClear; }));
    }

  private:
    ReaderHandle handle_ = 0;
};

}  // namespace rfenc::fuzz
