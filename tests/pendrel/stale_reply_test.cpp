// SPDX-License-Identifier: MIT
// Replies that arrive late or out of turn on the USB link: what waits before a request is thrown
// away, bytes behind a reply make it untrustworthy, and after a failed transaction the next one
// waits for a quiet line and listens for a second reply. Also what each driver offers for it.
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <memory>
#include <numeric>
#include <vector>

#include "include/pendrel.h"
#include "tests/pendrel/fake_driver.h"

namespace rfenc::pendrel::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The 16 bytes the scripted card holds in `block`, and the reply that carries them.
Bytes BlockBytes(std::uint8_t block) {
    Bytes data(16);
    std::iota(data.begin(), data.end(), static_cast<std::uint8_t>(0x40 + block));
    return data;
}

Bytes BlockReply(std::uint8_t block) {
    Bytes reply = BlockBytes(block);
    reply.push_back(static_cast<std::uint8_t>(std::accumulate(reply.begin(), reply.end(), 0u)));
    return reply;
}

class StaleReplies : public ::testing::Test {
  protected:
    const ReaderHandle reader = FakeDriver::ReaderOf(2);

    void SetUp() override {
        ResetFakeDriver();
        rf_exit(reader);  // the library forgets what it knew of this handle
        ResetFakeDriver();
    }

    // An encoder that answers block reads in order, 2 ms after each request; extra delays are
    // given per reply, in the order the replies go out.
    void AnswerReads(std::deque<std::uint64_t> extraDelays, Bytes trailing = {}) {
        auto delays = std::make_shared<std::deque<std::uint64_t>>(std::move(extraDelays));
        Fake().responder = [delays, trailing](FakeDriver& fake, const Bytes& request) {
            if (request.size() != 5 || request[1] != 0x84) {
                return;
            }
            std::uint64_t extra = 0;
            if (!delays->empty()) {
                extra = delays->front();
                delays->pop_front();
            }
            Bytes reply = BlockReply(request[2]);
            reply.insert(reply.end(), trailing.begin(), trailing.end());
            fake.Deliver(reply, 2 + extra);
        };
    }

    std::pair<int32_t, Bytes> Read(std::uint8_t block) {
        std::array<std::uint8_t, 16> buffer{};
        buffer.fill(0xFF);
        const int32_t result = rf_read(reader, block, buffer.data());
        return {result, Bytes(buffer.begin(), buffer.end())};
    }
};

TEST_F(StaleReplies, ReplyLaterThanTheTimeOutIsNotTakenByTheNextRequest) {
    AnswerReads({1050});  // block 4's reply comes after the 1017 ms read time-out
    EXPECT_EQ(Read(4).first, PENDREL_READ_FAILED);
    const auto [result, data] = Read(5);
    EXPECT_EQ(result, PENDREL_OK);
    EXPECT_EQ(data, BlockBytes(5));
}

// Late enough to land inside the next request's read: that request fails, the one after is back
// in step.
TEST_F(StaleReplies, ReplyLandingInTheNextReadFailsThatRequestOnly) {
    AnswerReads({1150});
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
        AnswerReads({delay});
        std::vector<int32_t> results;
        for (std::uint8_t block = 1; block <= 12; ++block) {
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

TEST_F(StaleReplies, BytesWaitingBeforeARequestAreThrownAway) {
    AnswerReads({});
    Fake().Deliver(BlockReply(9));  // a whole reply nobody asked for
    Fake().Deliver({0xEE, 0xEE});
    const auto [result, data] = Read(3);
    EXPECT_EQ(result, PENDREL_OK);
    EXPECT_EQ(data, BlockBytes(3));
}

// Bytes behind a reply: it may be a late reply with ours behind it, or carry stray bytes. It is
// not trusted, and the next request is back in step.
TEST_F(StaleReplies, BytesBehindTheReplyMakeItUntrusted) {
    AnswerReads({}, {0xEE});
    EXPECT_EQ(Read(3).first, PENDREL_READ_FAILED);
    AnswerReads({});
    EXPECT_EQ(Read(3), (std::pair<int32_t, Bytes>{PENDREL_OK, BlockBytes(3)}));
}

// A driver without FT_Purge: the waiting bytes are read away, as many as FT_GetQueueStatus tells.
TEST_F(StaleReplies, WithoutPurgeWaitingBytesAreReadAway) {
    Fake().hasPurge = false;
    AnswerReads({});
    Fake().Deliver({0xEE, 0xEE, 0xEE});
    EXPECT_EQ(Read(3), (std::pair<int32_t, Bytes>{PENDREL_OK, BlockBytes(3)}));
    const std::vector<Op> ops = Fake().Ops();
    ASSERT_GE(ops.size(), 4u);
    EXPECT_EQ(ops[0], Op::QueueStatus);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), Op::Purge), 0);
}

// A driver with neither: the transaction is what it always was.
TEST_F(StaleReplies, WithNeitherOperationTheTransactionIsUnchanged) {
    Fake().hasPurge = false;
    Fake().hasQueueStatus = false;
    AnswerReads({});
    EXPECT_EQ(Read(3), (std::pair<int32_t, Bytes>{PENDREL_OK, BlockBytes(3)}));
    EXPECT_EQ(Fake().Ops(),
              (std::vector<Op>{Op::SetTimeouts, Op::Write, Op::SetTimeouts, Op::Read}));
}

// In step, no time goes to listening for late replies.
TEST_F(StaleReplies, QuietLineWaitsOnlyWhileOutOfStep) {
    AnswerReads({1050});
    EXPECT_EQ(Read(4).first, PENDREL_READ_FAILED);
    ASSERT_EQ(Read(5).first, PENDREL_OK);
    Fake().calls.clear();
    const std::uint64_t start = Fake().nowMs;
    ASSERT_EQ(Read(6).first, PENDREL_OK);
    EXPECT_EQ(Fake().CallsOf(Op::Read).size(), 1u);
    EXPECT_LE(Fake().nowMs - start, 5u);
}

TEST_F(StaleReplies, ClosingAndReopeningStartsInStep) {
    Fake().listed = {"Q9A"};
    const ReaderHandle opened = rf_init(0, 0);
    ASSERT_EQ(opened, FakeDriver::ReaderOf(0));
    Fake().calls.clear();
    // Silent encoder: the handle goes out of step ...
    EXPECT_EQ(rf_read(opened, 1, std::array<std::uint8_t, 16>{}.data()), PENDREL_READ_FAILED);
    EXPECT_EQ(rf_exit(opened), 0);
    ASSERT_EQ(rf_init(0, 0), opened);
    // ... and the new link on the same handle value starts without quiet-line waits.
    AnswerReads({});
    Fake().calls.clear();
    std::array<std::uint8_t, 16> buffer{};
    EXPECT_EQ(rf_read(opened, 1, buffer.data()), PENDREL_OK);
    EXPECT_EQ(Fake().CallsOf(Op::Read).size(), 1u);
    rf_exit(opened);
}

}  // namespace
}  // namespace rfenc::pendrel::test
