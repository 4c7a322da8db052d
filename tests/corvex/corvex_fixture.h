// SPDX-License-Identifier: MIT
// Shared pieces of the corvex unit tests: reply frames as the encoder sends them, and a fixture
// with the link open on the scripted OS layer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "corvex/line_history.h"
#include "include/corvex.h"
#include "platform/fake/fake_os.h"

namespace corvex_test {

using Bytes = std::vector<std::uint8_t>;
using rfenc::fake::FakeOs;
using rfenc::fake::Op;
namespace os = rfenc::os;

inline std::string HexOf(std::uint8_t byte) {
    static const char* digits = "0123456789ABCDEF";
    return {digits[byte >> 4], digits[byte & 0x0F]};
}

// A well-formed reply: marker, length, kind, data digits, digits of 255 minus the data sum.
inline Bytes ReplyFrame(std::uint8_t kind, const Bytes& data) {
    std::string body;
    unsigned sum = 0;
    for (std::uint8_t d : data) {
        body += HexOf(d);
        sum += d;
    }
    body += HexOf(static_cast<std::uint8_t>(255 - (sum & 0xFF)));
    Bytes frame{0x10, static_cast<std::uint8_t>(3 + body.size()), kind};
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// A reply with its body given as text (the check digits included).
inline Bytes RawReply(std::uint8_t marker, std::uint8_t length, std::uint8_t kind,
                      const std::string& body) {
    Bytes frame{marker, length, kind};
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

inline std::size_t Resyncs() {
    return FakeOs::Get().Count(Op::SleepEx);
}

// The link open on COM1 of the fake, in step, with the calls of opening forgotten.
class OpenLink : public ::testing::Test {
  protected:
    void SetUp() override {
        fake().Reset();
        // Each test is a process of its own that has used the port before, without a failure.
        rfenc::corvex::ResetLineHistories(rfenc::corvex::LineState::kInStep);
        handle = rf_init(0, 57600);
        ASSERT_NE(handle, 0);
        ASSERT_NE(handle, CORVEX_ALREADY_OPEN);
        port = fake().LastPort();
        Forget();
    }
    void TearDown() override { rf_exit(handle); }

    static FakeOs& fake() { return FakeOs::Get(); }

    // The encoder answers each completed write with the next reply; an empty reply is silence.
    void Answer(std::deque<Bytes> replies) {
        auto queue = std::make_shared<std::deque<Bytes>>(std::move(replies));
        fake().SetResponder(
            [queue](FakeOs& f, os::Handle p, std::span<const std::uint8_t> /*written*/) {
                if (queue->empty()) {
                    return;
                }
                Bytes reply = std::move(queue->front());
                queue->pop_front();
                f.Deliver(p, reply);
            });
    }

    // Forgets the calls and frames so far.
    void Forget() {
        fake().ClearCalls();
        framesSeen_ = fake().LineWrites().size();
    }

    // The frames that reached the line since the last Forget().
    std::vector<Bytes> Frames() const {
        std::vector<Bytes> frames;
        const auto& writes = fake().LineWrites();
        for (std::size_t i = framesSeen_; i < writes.size(); ++i) {
            frames.push_back(writes[i].bytes);
        }
        return frames;
    }

    ReaderHandle handle = 0;
    os::Handle port = nullptr;

  private:
    std::size_t framesSeen_ = 0;
};

}  // namespace corvex_test
