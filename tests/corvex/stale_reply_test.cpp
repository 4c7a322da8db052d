// SPDX-License-Identifier: MIT
// Replies that arrive late or out of turn: bytes already waiting are thrown away before a
// command, and after a failed exchange a reply counts only when the line falls quiet behind it.
// A late reply may cost the command it belonged to and the one it overlaps, never more, and is
// never taken for another command's answer.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "tests/corvex/corvex_fixture.h"

namespace corvex_test {
namespace {

using rfenc::fake::WriteOutcome;

// The 16 bytes the scripted card holds in `block`: every byte tells the block apart.
Bytes BlockBytes(std::uint8_t block) {
    Bytes data(16);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(0x40 + block + i);
    }
    return data;
}

// The block number a read frame (10 87 82 d d d d) asks for: its two digits, parity bits off.
std::uint8_t BlockOf(std::span<const std::uint8_t> frame) {
    auto value = [](std::uint8_t c) {
        c &= 0x7F;
        return static_cast<std::uint8_t>(c >= 'A' ? c - 'A' + 10 : c - '0');
    };
    return static_cast<std::uint8_t>(value(frame[3]) * 16 + value(frame[4]));
}

// An encoder that answers block reads in order, 2 ms after each command. Extra delays are
// given per reply, in the order the replies go out: a delayed reply holds up the ones behind
// it, as on a real serial line.
class OrderlyEncoder : public OpenLink {
  protected:
    void AnswerReads(std::deque<std::uint64_t> extraDelays) {
        auto delays = std::make_shared<std::deque<std::uint64_t>>(std::move(extraDelays));
        fake().SetResponder(
            [delays](FakeOs& f, os::Handle p, std::span<const std::uint8_t> written) {
                if (written.size() != 7 || (written[2] & 0x1F) != 2) {
                    return;
                }
                std::uint64_t extra = 0;
                if (!delays->empty()) {
                    extra = delays->front();
                    delays->pop_front();
                }
                f.Deliver(p, ReplyFrame(4, BlockBytes(BlockOf(written))), 2 + extra, 0);
            });
    }

    // Runs rf_read; returns the result and what the buffer holds.
    std::pair<std::int32_t, Bytes> Read(std::uint8_t block) {
        std::array<std::uint8_t, 17> buffer{};
        buffer.fill(0xFF);
        const std::int32_t result = rf_read(handle, block, buffer.data());
        return {result, Bytes(buffer.begin(), buffer.begin() + 16)};
    }
};

TEST_F(OrderlyEncoder, ReplyLaterThanTheTimeOutIsNotTakenByTheNextCommand) {
    AnswerReads({300});  // block 4's reply comes 300 ms late
    EXPECT_EQ(Read(4).first, -1);
    const auto [result, data] = Read(5);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(data, BlockBytes(5));
    EXPECT_EQ(Read(6).second, BlockBytes(6));
}

// Late enough to land inside the next command's read: that command cannot tell its reply from
// the late one and fails; the one after is back in step.
TEST_F(OrderlyEncoder, ReplyLandingInTheNextCommandsReadFailsThatCommandOnly) {
    AnswerReads({400});
    EXPECT_EQ(Read(4).first, -1);
    const auto second = Read(5);
    EXPECT_EQ(second.first, -1);
    EXPECT_EQ(second.second, Bytes(16, 0xFF)) << "the caller's buffer is untouched";
    const auto third = Read(6);
    EXPECT_EQ(third.first, 0);
    EXPECT_EQ(third.second, BlockBytes(6));
}

// However late the replies come, no read ever returns success with another block's bytes.
TEST_F(OrderlyEncoder, NoDelayEverGivesAnotherBlocksData) {
    for (std::uint64_t delay : {170u, 250u, 330u, 410u, 520u, 700u, 900u, 1300u, 2000u}) {
        AnswerReads({delay});
        std::vector<std::int32_t> results;
        for (std::uint8_t block = 1; block <= 16; ++block) {
            const auto [result, data] = Read(block);
            results.push_back(result);
            if (result == 0) {
                EXPECT_EQ(data, BlockBytes(block)) << "delay " << delay << " block " << int{block};
            }
        }
        // Once the late reply has passed, the link is back in step.
        EXPECT_EQ(std::vector<std::int32_t>(results.end() - 4, results.end()),
                  std::vector<std::int32_t>(4, 0))
            << "delay " << delay;
        fake().Advance(5000);  // let every late byte land before the next round
    }
}

TEST_F(OrderlyEncoder, StrayBytesWaitingBeforeACommandAreThrownAway) {
    AnswerReads({});
    fake().Deliver(port, ReplyFrame(4, BlockBytes(9)));  // a whole reply nobody asked for
    fake().Deliver(port, Bytes{0xEE, 0xEE});
    const auto [result, data] = Read(3);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(data, BlockBytes(3));
}

// Back in step, an exchange costs what it always did: no quiet-line waits.
TEST_F(OrderlyEncoder, QuietLineChecksOnlyRunWhileOutOfStep) {
    AnswerReads({300});
    EXPECT_EQ(Read(4).first, -1);
    Forget();
    ASSERT_EQ(Read(5).first, 0);
    const std::size_t readsOutOfStep = fake().Count(Op::ReadFile);
    Forget();
    ASSERT_EQ(Read(6).first, 0);
    EXPECT_EQ(fake().Count(Op::ReadFile), 2u) << "header and body only";
    EXPECT_GT(readsOutOfStep, 2u);
    EXPECT_EQ(Resyncs(), 0u);
}

// A write that the OS reports done at once but cut short never counts as sent.
TEST_F(OpenLink, WriteCompletingAtOnceButShortFails) {
    fake().ScriptWrite({WriteOutcome::Kind::kShort, os::kErrorGenFailure, 0, 3});
    std::array<std::uint8_t, 17> buffer{};
    buffer.fill(0xFF);
    EXPECT_EQ(rf_read(handle, 4, buffer.data()), -1);
    EXPECT_EQ(Resyncs(), 1u);
    EXPECT_EQ(fake().Count(Op::ReadFile), 0u) << "no reply is awaited for a frame not sent";
}

}  // namespace
}  // namespace corvex_test
