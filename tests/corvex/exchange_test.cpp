// SPDX-License-Identifier: MIT
// One command/reply exchange: what is accepted, and how each failure resynchronises the link.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "corvex/exchange.h"
#include "corvex/frames.h"
#include "tests/corvex/corvex_fixture.h"

namespace corvex_test {
namespace {

using rfenc::corvex::CommandRecord;
using rfenc::corvex::ExchangeCommand;
using rfenc::corvex::ReplyRecord;
using rfenc::corvex::SendCommand;
using rfenc::fake::ReadOutcome;
using rfenc::fake::WriteOutcome;

// Code 7 takes no payload, so the frame is 10 03 87: 0x07 has three bits set, and parity adds bit
// 7.
CommandRecord Halt() {
    CommandRecord command;
    command.SetCode(7);
    return command;
}

// One scripted reply, whether the exchange should accept it, and how many resyncs it should cost.
struct ExchangeCase {
    const char* what;
    Bytes reply;
    bool expect;
    std::size_t resyncs;
};

class ExchangeReplies : public OpenLink, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(ExchangeReplies, AcceptOrResync) {
    const ExchangeCase& c = GetParam();
    Answer({c.reply});
    CommandRecord command = Halt();
    ReplyRecord reply;
    EXPECT_EQ(ExchangeCommand(command, 1, reply), c.expect) << c.what;
    EXPECT_EQ(Resyncs(), c.resyncs) << c.what;
    // One copy of the frame for every row: a refused reply does not make the exchange send the
    // command again.
    EXPECT_EQ(fake().AllWrittenBytes(), (Bytes{0x10, 0x03, 0x87}));
}

// Markers with bit 0x10 set pass in these rows, and those without it fail. Bit 7 of the length is
// ignored, so 0x87 counts as 7 and leaves a body of 7 - 3 = 4 bytes, while 0x83 leaves none and is
// refused. A read that comes up short costs two resyncs; a complete reply with bad contents costs
// one. In "01FF" the check 0xFF shares a bit with the data sum 0x01 and fails, while 0xFE shares
// none.
INSTANTIATE_TEST_SUITE_P(
    Rows, ExchangeReplies,
    ::testing::Values(
        ExchangeCase{"well formed", ReplyFrame(10, {1}), true, 0},
        ExchangeCase{"marker 0x90", RawReply(0x90, 0x07, 0x0A, "01FE"), true, 0},
        ExchangeCase{"marker 0x30", RawReply(0x30, 0x07, 0x0A, "01FE"), true, 0},
        ExchangeCase{"marker 0x00", RawReply(0x00, 0x07, 0x0A, "01FE"), false, 1},
        ExchangeCase{"marker 0x80", RawReply(0x80, 0x07, 0x0A, "01FE"), false, 1},
        ExchangeCase{"length with bit 7", RawReply(0x10, 0x87, 0x8A, "01FE"), true, 0},
        ExchangeCase{"length 3: no body", RawReply(0x10, 0x03, 0x0A, ""), false, 1},
        ExchangeCase{"length 0x83: no body", RawReply(0x10, 0x83, 0x0A, ""), false, 1},
        ExchangeCase{"length 0", RawReply(0x10, 0x00, 0x0A, "01FE"), false, 1},
        ExchangeCase{"length 1", RawReply(0x10, 0x01, 0x0A, "01FE"), false, 1},
        ExchangeCase{"length 2", RawReply(0x10, 0x02, 0x0A, "01FE"), false, 1},
        ExchangeCase{"header of 2 bytes", Bytes{0x10, 0x07}, false, 2},
        ExchangeCase{"silence", Bytes{}, false, 2},
        ExchangeCase{"body short", RawReply(0x10, 0x07, 0x0A, "01F"), false, 2},
        ExchangeCase{"check fails", RawReply(0x10, 0x07, 0x0A, "01FF"), false, 1},
        ExchangeCase{"one body byte", RawReply(0x10, 0x04, 0x0A, "\xB1"), true, 0}),
    [](const auto& param) { return "row" + std::to_string(param.index); });

// Length 0x8D without bit 7 is 13, kept in the record less one as 0x0C. Kind 0x22 is reported as
// 2. The data adds up to 0x114, whose low byte 0x14 goes with check 0xEB, and the ten digits are
// then packed into four bytes from index 2.
TEST_F(OpenLink, VerifiedReplyIsUnpackedIntoTheRecord) {
    Answer({RawReply(0x90, 0x8D, 0x22, "12345678EB")});
    CommandRecord command;
    command.SetCode(1);
    ReplyRecord reply;
    ASSERT_TRUE(ExchangeCommand(command, 1, reply));
    EXPECT_EQ(reply.bytes[0], 0x0C);
    EXPECT_EQ(reply.Kind(), 2);
    EXPECT_EQ(Bytes(reply.bytes.begin() + 2, reply.bytes.begin() + 6),
              (Bytes{0x12, 0x34, 0x56, 0x78}));
}

// The purge has to come before the write, since the reply can arrive as soon as the write
// completes and a later purge would throw it away. The second argument of ExchangeCommand is the
// pause in milliseconds.
TEST_F(OpenLink, DiscardsWaitingInputThenPausesBetweenWriteAndRead) {
    Answer({ReplyFrame(10, {1})});
    CommandRecord command = Halt();
    ReplyRecord reply;
    ASSERT_TRUE(ExchangeCommand(command, 2, reply));
    const auto& calls = fake().Calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0].op, Op::PurgeComm);
    EXPECT_EQ(calls[0].a, os::kPurgeRxClear);  // the receive side only
    EXPECT_EQ(calls[1].op, Op::WriteFile);
    EXPECT_EQ(calls[2].op, Op::Sleep);
    EXPECT_EQ(calls[2].a, 2u);
    EXPECT_EQ(calls[3].op, Op::ReadFile);
    EXPECT_EQ(calls[3].a, 3u);  // the header first
}

// With the command not sent there is no reply to wait for, so the exchange stops after one resync
// instead of the two that a failed read costs.
TEST_F(OpenLink, FailedWriteResyncsOnceAndReadsNothing) {
    fake().ScriptWrite({WriteOutcome::Kind::kFail});
    CommandRecord command = Halt();
    ReplyRecord reply;
    EXPECT_FALSE(ExchangeCommand(command, 1, reply));
    EXPECT_EQ(Resyncs(), 1u);
    EXPECT_EQ(fake().Count(Op::ReadFile), 0u);
}

// The reply is complete and waiting, but the framing error still spoils the header read, with the
// same two resyncs as silence.
TEST_F(OpenLink, LineErrorDuringHeaderCountsAsAFailedRead) {
    Answer({ReplyFrame(10, {1})});
    fake().ScriptCommError(os::kCeFrame);
    CommandRecord command = Halt();
    ReplyRecord reply;
    EXPECT_FALSE(ExchangeCommand(command, 1, reply));
    EXPECT_EQ(Resyncs(), 2u);
    EXPECT_EQ(fake().Count(Op::WriteFile), 1u);  // one attempt, nothing sent again
}

// The reply is good and a second read could have fetched it, so the single ReadFile shows that the
// exchange gives up at the first failure.
TEST_F(OpenLink, FailedHeaderReadIsNotRetried) {
    fake().ScriptRead({ReadOutcome::Kind::kFail});
    Answer({ReplyFrame(10, {1})});
    CommandRecord command = Halt();
    ReplyRecord reply;
    EXPECT_FALSE(ExchangeCommand(command, 1, reply));
    EXPECT_EQ(fake().Count(Op::ReadFile), 1u);
    EXPECT_EQ(Resyncs(), 2u);
}

// No reply is read and no pause is made, so a caller that needs time after the command, as rf_beep
// does, has to wait itself.
TEST_F(OpenLink, SendCommandWritesOnly) {
    CommandRecord beep;
    beep.SetCode(5);
    EXPECT_TRUE(SendCommand(beep));
    EXPECT_EQ(fake().AllWrittenBytes(), (Bytes{0x10, 0x03, 0x05}));
    EXPECT_EQ(fake().Count(Op::ReadFile), 0u);
    EXPECT_EQ(fake().Count(Op::Sleep), 0u);

    fake().ScriptWrite({WriteOutcome::Kind::kFail});
    // Encoding turns the record into the frame in place, so a second send starts from a fresh
    // record.
    CommandRecord again;
    again.SetCode(5);
    EXPECT_FALSE(SendCommand(again));
    EXPECT_EQ(Resyncs(), 1u);
}

}  // namespace
}  // namespace corvex_test
