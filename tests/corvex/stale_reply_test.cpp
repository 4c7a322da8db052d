// SPDX-License-Identifier: MIT
// Replies that arrive late or out of turn: bytes already waiting are thrown away before a
// command; after a failed exchange no command goes out until the failed one's late window has
// passed, and a reply counts only when the line falls quiet behind it. A late reply may cost the
// command it belonged to and, later than the window, the one it lands in; it is never taken for
// another command's answer, even when the next reply is lost.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "corvex/line_history.h"
#include "tests/corvex/corvex_fixture.h"
#include "tests/corvex/scripted_card.h"

namespace corvex_test {
namespace {

using rfenc::corvex::kLateReplyBoundMs;
using rfenc::fake::WriteOutcome;

class LateReplies : public OpenLink {
  protected:
    // Runs rf_read; returns the result and what the buffer holds.
    std::pair<std::int32_t, Bytes> Read(std::uint8_t block) {
        std::array<std::uint8_t, 17> buffer{};
        buffer.fill(0xFF);
        const std::int32_t result = rf_read(handle, block, buffer.data());
        return {result, Bytes(buffer.begin(), buffer.begin() + 16)};
    }
};

TEST_F(LateReplies, ReplyLaterThanTheTimeOutIsNotTakenByTheNextCommand) {
    AnswerAsCard({Late(300)});
    EXPECT_EQ(Read(4).first, -1);
    const auto [result, data] = Read(5);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(data, BlockBytes(5));
    EXPECT_EQ(Read(6).second, BlockBytes(6));
}

// Later than the window: it lands in the next command's read, whose own reply follows it at once,
// so that command fails too; the one after is back in step.
TEST_F(LateReplies, ReplyLaterThanTheBoundFailsTheCommandItLandsIn) {
    AnswerAsCard({Late(kLateReplyBoundMs + 200)});
    EXPECT_EQ(Read(4).first, -1);
    const auto second = Read(5);
    EXPECT_EQ(second.first, -1);
    EXPECT_EQ(second.second, Bytes(16, 0xFF)) << "the caller's buffer is untouched";
    const auto third = Read(6);
    EXPECT_EQ(third.first, 0);
    EXPECT_EQ(third.second, BlockBytes(6));
}

// However late the replies come, no read ever returns success with another block's bytes.
TEST_F(LateReplies, NoDelayEverGivesAnotherBlocksData) {
    for (std::uint64_t delay : {170u, 250u, 330u, 410u, 520u, 700u, 900u, 1300u, 2000u}) {
        AnswerAsCard({Late(delay)});
        std::vector<std::int32_t> results;
        for (std::uint8_t block = 1; block <= 16; ++block) {
            if (block % 4 == 3) {
                continue;
            }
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

// A reply late by anything from the read time-out to the bound, and the next reply lost: the
// second command must fail, never take the first one's reply for its own. Reads after reads and
// writes after writes, whose replies look alike.
struct LateThenLost {
    const char* what;
    std::function<std::int32_t(ReaderHandle)> first;
    std::function<std::int32_t(ReaderHandle)> second;
};

std::int32_t ReadInto(ReaderHandle h, std::uint8_t block, Bytes* data) {
    std::array<std::uint8_t, 17> buffer{};
    buffer.fill(0xFF);
    const std::int32_t result = rf_read(h, block, buffer.data());
    data->assign(buffer.begin(), buffer.begin() + 16);
    return result;
}

std::int32_t WriteBlock(ReaderHandle h, std::uint8_t block) {
    const Bytes data(16, 0x5A);
    return rf_write(h, block, data.data());
}

class LateThenLostSweep : public OpenLink, public ::testing::WithParamInterface<LateThenLost> {};

TEST_P(LateThenLostSweep, NeverSucceedsWithTheLateReply) {
    const LateThenLost& c = GetParam();
    std::vector<std::uint64_t> delays;
    for (std::uint64_t delay = 165; delay < kLateReplyBoundMs; delay += 35) {
        delays.push_back(delay);
    }
    delays.push_back(kLateReplyBoundMs - 3);  // the reply's last byte right at the bound
    for (const std::uint64_t delay : delays) {
        AnswerAsCard({Late(delay), Lost()});
        EXPECT_EQ(c.first(handle), -1) << c.what << ", delay " << delay;
        EXPECT_EQ(c.second(handle), -1) << c.what << ", delay " << delay;
        // Back in step at once, with the right data.
        Bytes next;
        EXPECT_EQ(ReadInto(handle, 9, &next), 0) << c.what << ", delay " << delay;
        EXPECT_EQ(next, BlockBytes(9)) << c.what << ", delay " << delay;
        fake().Advance(5000);
    }
}

std::int32_t ReadBlock(ReaderHandle h, std::uint8_t block) {
    Bytes data;
    return ReadInto(h, block, &data);
}

INSTANTIATE_TEST_SUITE_P(
    Neighbours, LateThenLostSweep,
    ::testing::Values(LateThenLost{"ReadAfterRead", [](ReaderHandle h) { return ReadBlock(h, 4); },
                                   [](ReaderHandle h) { return ReadBlock(h, 60); }},
                      // Block 0 is never written: a success could only be the first write's.
                      LateThenLost{"WriteAfterWrite",
                                   [](ReaderHandle h) { return WriteBlock(h, 4); },
                                   [](ReaderHandle h) { return WriteBlock(h, 0); }}),
    [](const auto& row) { return std::string(row.param.what); });

TEST_F(LateReplies, StrayBytesWaitingBeforeACommandAreThrownAway) {
    AnswerAsCard({});
    fake().Deliver(port, ReplyFrame(4, BlockBytes(9)));  // a whole reply nobody asked for
    fake().Deliver(port, Bytes{0xEE, 0xEE});
    const auto [result, data] = Read(1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(data, BlockBytes(1));
}

// Back in step, an exchange costs what it always did: no quiet-line waits.
TEST_F(LateReplies, QuietLineChecksOnlyRunWhileOutOfStep) {
    AnswerAsCard({Late(300)});
    EXPECT_EQ(Read(4).first, -1);
    Forget();
    ASSERT_EQ(Read(5).first, 0);
    const std::size_t readsOutOfStep = fake().Count(Op::ReadFile);
    Forget();
    const std::uint64_t start = fake().Now();
    ASSERT_EQ(Read(6).first, 0);
    EXPECT_EQ(fake().Count(Op::ReadFile), 2u) << "header and body only";
    EXPECT_LT(fake().Now() - start, 20u);
    EXPECT_GT(readsOutOfStep, 2u);
    EXPECT_EQ(Resyncs(), 0u);
}

// The window counts from the failed command, not from the next one: a command that comes long
// after a failure waits only for a quiet line.
TEST_F(LateReplies, TheWindowCountsFromTheFailedCommand) {
    AnswerAsCard({Lost()});
    EXPECT_EQ(Read(4).first, -1);
    fake().Advance(kLateReplyBoundMs);
    const std::uint64_t start = fake().Now();
    EXPECT_EQ(Read(5).first, 0);
    EXPECT_LT(fake().Now() - start, 2 * 120u + 20u) << "one quiet read before, one after";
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
