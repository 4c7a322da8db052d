// SPDX-License-Identifier: MIT
// Replies that arrive late or out of turn on the USB link: what waits before a request is thrown
// away, bytes behind a reply make it untrustworthy, and after a failed transaction no request
// goes out until the failed one's late window has passed, then a reply counts only when no second
// one follows it. The device's line state outlives a handle. Also what each driver offers for it.
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <vector>

#include "include/pendrel.h"
#include "pendrel/line_states.h"
#include "pendrel/usb_receive.h"
#include "tests/pendrel/fake_driver.h"
#include "tests/pendrel/scripted_card.h"

namespace rfenc::pendrel::test {
namespace {

class StaleReplies : public ::testing::Test {
  protected:
    ReaderHandle reader = 0;

    void SetUp() override {
        ResetFakeDriver();
        Fake().listed = {"RFQ9A"};
        reader = rf_init(0, 0);
        ASSERT_NE(reader, 0);
        Fake().calls.clear();
    }
    void TearDown() override { rf_exit(reader); }

    std::pair<int32_t, Bytes> Read(std::uint8_t block) {
        std::array<std::uint8_t, 16> buffer{};
        buffer.fill(0xFF);
        const int32_t result = rf_read(reader, block, buffer.data());
        return {result, Bytes(buffer.begin(), buffer.end())};
    }
};

TEST_F(StaleReplies, ReplyLaterThanTheTimeOutIsNotTakenByTheNextRequest) {
    AnswerAsCard({Late(1050)});  // block 4's reply comes after the 1017 ms read time-out
    EXPECT_EQ(Read(4).first, PENDREL_READ_FAILED);
    const auto [result, data] = Read(5);
    EXPECT_EQ(result, PENDREL_OK);
    EXPECT_EQ(data, BlockBytes(5));
}

// Later than the window: it lands in the next request's read, whose own reply follows it, so
// that request fails too; the one after is back in step.
TEST_F(StaleReplies, ReplyLaterThanTheBoundFailsTheRequestItLandsIn) {
    AnswerAsCard({Late(kLateReplyBoundMs + 500)});
    EXPECT_EQ(Read(4).first, PENDREL_READ_FAILED);
    const auto second = Read(5);
    EXPECT_EQ(second.first, PENDREL_READ_FAILED);
    EXPECT_EQ(second.second, Bytes(16, 0xFF)) << "the caller's buffer is untouched";
    const auto third = Read(6);
    EXPECT_EQ(third.first, PENDREL_OK);
    EXPECT_EQ(third.second, BlockBytes(6));
}

TEST_F(StaleReplies, NoDelayEverGivesAnotherBlocksData) {
    for (std::uint64_t delay : {1030u, 1100u, 1200u, 1300u, 1500u, 2200u, 3500u, 6000u}) {
        AnswerAsCard({Late(delay)});
        std::vector<int32_t> results;
        for (std::uint8_t block = 1; block <= 14; ++block) {
            if (block % 4 == 3) {
                continue;
            }
            const auto [result, data] = Read(block);
            results.push_back(result);
            if (result == PENDREL_OK) {
                EXPECT_EQ(data, BlockBytes(block)) << "delay " << delay << " block " << int{block};
            }
        }
        EXPECT_EQ(std::vector<int32_t>(results.end() - 3, results.end()),
                  std::vector<int32_t>(3, PENDREL_OK))
            << "delay " << delay << ": back in step once the late reply has passed";
        Fake().nowMs += 10000;
    }
}

// A reply late by anything from the read time-out to the bound, and the next reply lost: the
// second request must fail, never take the first one's reply for its own. Replies of the same
// shape: block after block, acknowledgement after acknowledgement.
struct LateThenLost {
    const char* what;
    std::uint64_t timeoutMs;  // the first request's read time-out
    int32_t (*first)(ReaderHandle);
    int32_t (*second)(ReaderHandle);
};

int32_t ReadBlock(ReaderHandle reader, std::uint8_t block) {
    std::array<std::uint8_t, 16> buffer{};
    return rf_read(reader, block, buffer.data());
}

int32_t WriteBlock(ReaderHandle reader, std::uint8_t block) {
    const Bytes data(16, 0x5A);
    return rf_write(reader, block, data.data());
}

class LateThenLostSweep : public StaleReplies,
                          public ::testing::WithParamInterface<LateThenLost> {};

TEST_P(LateThenLostSweep, NeverSucceedsWithTheLateReply) {
    const LateThenLost& c = GetParam();
    std::vector<std::uint64_t> delays;
    for (std::uint64_t delay = c.timeoutMs + 5; delay < kLateReplyBoundMs; delay += 90) {
        delays.push_back(delay);
    }
    delays.push_back(kLateReplyBoundMs - 3);  // the reply right at the bound
    for (const std::uint64_t delay : delays) {
        AnswerAsCard({Late(delay), Lost()});
        EXPECT_NE(c.first(reader), PENDREL_OK) << c.what << ", delay " << delay;
        EXPECT_NE(c.second(reader), PENDREL_OK) << c.what << ", delay " << delay;
        // Back in step at once, with the right data.
        const auto [result, data] = Read(9);
        EXPECT_EQ(result, PENDREL_OK) << c.what << ", delay " << delay;
        EXPECT_EQ(data, BlockBytes(9)) << c.what << ", delay " << delay;
        Fake().nowMs += 10000;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Neighbours, LateThenLostSweep,
    ::testing::Values(
        LateThenLost{"ReadAfterRead", 1017, [](ReaderHandle r) { return ReadBlock(r, 4); },
                     [](ReaderHandle r) { return ReadBlock(r, 60); }},
        // Block 0 is never written: a success could only be the first write's acknowledgement.
        LateThenLost{"WriteAfterWrite", 1002, [](ReaderHandle r) { return WriteBlock(r, 4); },
                     [](ReaderHandle r) { return WriteBlock(r, 0); }},
        // A key load's acknowledgement taken for an authentication's would open a sector that
        // the key does not open.
        LateThenLost{"AuthenticationAfterKeyLoad", 1002,
                     [](ReaderHandle r) { return rf_loadkey_hex(r, 0, 1, "FFFFFFFFFFFF"); },
                     [](ReaderHandle r) { return rf_authentication(r, 0, 1); }}),
    [](const auto& row) { return std::string(row.param.what); });

TEST_F(StaleReplies, BytesWaitingBeforeARequestAreThrownAway) {
    AnswerAsCard({});
    Fake().Deliver(WithSum(BlockBytes(9)));  // a whole reply nobody asked for
    Fake().Deliver({0xEE, 0xEE});
    const auto [result, data] = Read(1);
    EXPECT_EQ(result, PENDREL_OK);
    EXPECT_EQ(data, BlockBytes(1));
}

// Bytes behind a reply: it may be a late reply with ours behind it, or carry stray bytes. It is
// not trusted, and the next request is back in step.
TEST_F(StaleReplies, BytesBehindTheReplyMakeItUntrusted) {
    Fake().responder = [](FakeDriver& fake, const Bytes& request) {
        Bytes reply = CardReply(request);
        reply.push_back(0xEE);
        fake.Deliver(reply, 2);
    };
    EXPECT_EQ(Read(1).first, PENDREL_READ_FAILED);
    AnswerAsCard({});
    EXPECT_EQ(Read(1), (std::pair<int32_t, Bytes>{PENDREL_OK, BlockBytes(1)}));
}

// A driver without FT_Purge: the waiting bytes are read away, as many as FT_GetQueueStatus tells.
TEST_F(StaleReplies, WithoutPurgeWaitingBytesAreReadAway) {
    Fake().hasPurge = false;
    AnswerAsCard({});
    Fake().Deliver({0xEE, 0xEE, 0xEE});
    EXPECT_EQ(Read(1), (std::pair<int32_t, Bytes>{PENDREL_OK, BlockBytes(1)}));
    const std::vector<Op> ops = Fake().Ops();
    ASSERT_GE(ops.size(), 4u);
    EXPECT_EQ(ops[0], Op::QueueStatus);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), Op::Purge), 0);
}

// A driver with neither: the transaction is what it always was.
TEST_F(StaleReplies, WithNeitherOperationTheTransactionIsUnchanged) {
    Fake().hasPurge = false;
    Fake().hasQueueStatus = false;
    AnswerAsCard({});
    EXPECT_EQ(Read(1), (std::pair<int32_t, Bytes>{PENDREL_OK, BlockBytes(1)}));
    EXPECT_EQ(Fake().Ops(),
              (std::vector<Op>{Op::SetTimeouts, Op::Write, Op::SetTimeouts, Op::Read}));
}

// In step, no time goes to listening for late replies.
TEST_F(StaleReplies, QuietLineWaitsOnlyWhileOutOfStep) {
    AnswerAsCard({Late(1050)});
    EXPECT_EQ(Read(4).first, PENDREL_READ_FAILED);
    ASSERT_EQ(Read(5).first, PENDREL_OK);
    Fake().calls.clear();
    const std::uint64_t start = Fake().nowMs;
    ASSERT_EQ(Read(6).first, PENDREL_OK);
    EXPECT_EQ(Fake().CallsOf(Op::Read).size(), 1u);
    EXPECT_LE(Fake().nowMs - start, 5u);
}

// The window counts from the failed request, not from the next one: a request that comes long
// after a failure waits only for a quiet line.
TEST_F(StaleReplies, TheWindowCountsFromTheFailedRequest) {
    AnswerAsCard({Lost()});
    EXPECT_EQ(Read(4).first, PENDREL_READ_FAILED);
    Fake().nowMs += kLateReplyBoundMs;
    const std::uint64_t start = Fake().nowMs;
    EXPECT_EQ(Read(5).first, PENDREL_OK);
    EXPECT_LE(Fake().nowMs - start, 2 * kQuietLineMs + 10) << "one quiet read before, one after";
}

// The line belongs to the device, not to the handle: closed and opened again after a failure, the
// first request still waits out the late window and takes no reply of the earlier handle's.
TEST_F(StaleReplies, ReopeningAfterAFailureWaitsOutTheLateWindow) {
    AnswerAsCard({Late(1500)});
    EXPECT_EQ(Read(4).first, PENDREL_READ_FAILED);
    EXPECT_EQ(rf_exit(reader), 0);
    reader = rf_init(0, 0);
    ASSERT_NE(reader, 0);
    const std::uint64_t start = Fake().nowMs;
    EXPECT_EQ(Read(5), (std::pair<int32_t, Bytes>{PENDREL_OK, BlockBytes(5)}));
    EXPECT_GE(Fake().nowMs - start, 1000u) << "the window of the failed read";
}

// Closed and opened again in step: nothing to wait for.
TEST_F(StaleReplies, ReopeningInStepCostsNothing) {
    AnswerAsCard({});
    ASSERT_EQ(Read(4).first, PENDREL_OK);
    EXPECT_EQ(rf_exit(reader), 0);
    reader = rf_init(0, 0);
    Fake().calls.clear();
    EXPECT_EQ(Read(5), (std::pair<int32_t, Bytes>{PENDREL_OK, BlockBytes(5)}));
    EXPECT_EQ(Fake().CallsOf(Op::Read).size(), 1u);
}

// A device not opened before in this process: another program may have left a reply on its way,
// so the first request waits for a quiet line (and throws the reply away).
TEST_F(StaleReplies, TheFirstOpenInAProcessWaitsForAQuietLine) {
    EXPECT_EQ(rf_exit(reader), 0);
    Lines().Reset(LineState::kUnknown);
    reader = rf_init(0, 0);
    ASSERT_NE(reader, 0);
    AnswerAsCard({});
    Fake().Deliver(WithSum(BlockBytes(8)), 50);  // another program's reply, still on its way
    Fake().calls.clear();
    EXPECT_EQ(Read(5), (std::pair<int32_t, Bytes>{PENDREL_OK, BlockBytes(5)}));
    EXPECT_GT(Fake().CallsOf(Op::Read).size(), 1u);
}

}  // namespace
}  // namespace rfenc::pendrel::test
