// SPDX-License-Identifier: MIT
#include "emulator/serial_protocol.h"

#include <gtest/gtest.h>

#include "test_frames.h"

namespace rfenc::emu {
namespace {

using test::Concat;
using test::SerialCommand;
using test::Text;

// Feeds host frames straight into the serial parser and SerialEncoderCore, with no terminal or
// pacing, and compares the answers byte for byte. SerialCommand builds the host's side; Reply
// builds the expected frame, whose length byte counts the whole frame, from digits that the test
// spells out with their check. Fixture tests talk to a single core, so a loaded key, a login and
// the counters carry over from one step to the next within a test. The last tests give the core a
// fault plan as well.
Bytes Reply(std::uint8_t kind, const std::string& body) {
    Bytes frame{0x10, static_cast<std::uint8_t>(3 + body.size()), kind};
    return Concat(frame, Text(body));
}

// The replies to a run of bytes, concatenated.
Bytes Answer(SerialEncoderCore& core, const Bytes& in) {
    Bytes out;
    // One Feed may complete no frame or several, so an empty result means that nothing was
    // answered.
    for (const auto& r : core.Feed(in)) {
        out = Concat(out, r.bytes);
    }
    return out;
}

TEST(SerialFrames, HostFramesMatchTheWireExamples) {
    // Short frames carry even parity in the top bit: 0x07 has three bits set and becomes 0x87,
    // while 0x03 has two and stays.
    EXPECT_EQ(SerialCommand(7), (Bytes{0x10, 0x03, 0x87}));
    // The check is 0xFF minus the payload sum: 0xFF - 0x04 = 0xFB, sent as 'F' (0x46, three bits,
    // so 0xC6) and 'B' (0x42, two bits, unchanged).
    EXPECT_EQ(SerialCommand(2, {0x04}), (Bytes{0x10, 0x87, 0x82, 0x30, 0xB4, 0xC6, 0x42}));
    EXPECT_EQ(SerialCommand(9, {1, 2, 3, 4, 5, 6}),
              (Bytes{0x10, 0x11, 0x09, 0x30, 0xB1, 0x30, 0xB2, 0x30, 0x33, 0x30, 0xB4, 0x30, 0x35,
                     0x30, 0x36, 0xC5, 0x41}));
    Bytes write{4};
    for (std::uint8_t i = 0; i < 16; ++i) {
        write.push_back(i);
    }
    // This frame is 39 bytes (0x27), over the 32-byte limit for parity, so its digits go out
    // plain. The payload sums to 4 + 120 = 0x7C, which gives the check 0x83.
    EXPECT_EQ(SerialCommand(3, write),
              Concat({0x10, 0x27, 0x03}, Text("04000102030405060708090A0B0C0D0E0F83")));
}

TEST(SerialFrames, ReplyEncodingMatchesTheWireExample) {
    const std::uint8_t data[] = {0x12, 0x34, 0x56, 0x78};
    // The data adds up to 0x114; the low byte 0x14 taken from 0xFF leaves 0xEB. Replies carry no
    // parity bits.
    EXPECT_EQ(EncodeSerialReply(2, data), Reply(2, "12345678EB"));
}

TEST(SerialFrames, ParsesWithParityShortFramesAndWithoutParityTheWriteFrame) {
    auto read = ParseSerialCommand(SerialCommand(2, {0x04}));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->code, 2);
    EXPECT_EQ(read->payload, (Bytes{0x04}));
    Bytes block{5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    auto write = ParseSerialCommand(SerialCommand(3, block));
    ASSERT_TRUE(write);
    EXPECT_EQ(write->payload, block);
}

TEST(SerialFrames, MalformedFramesAreRejected) {
    Bytes good = SerialCommand(4, {0x10, 1, 2, 3, 4, 5, 6});
    // Changes one byte of a valid frame so that a single rule is put to the test. 0xB2, for
    // instance, is '2' with correct parity, so only the check digits can give it away.
    auto with = [&](std::size_t at, std::uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    Bytes noParity = good;
    for (std::size_t i = 1; i < noParity.size(); ++i) {
        noParity[i] &= 0x7F;
    }
    // A write frame is too long to carry parity, so a set top bit anywhere in its digits is an
    // error.
    Bytes writeWithParity = SerialCommand(3, Bytes(17, 0x01));
    writeWithParity[5] |= 0x80;
    const Bytes cases[] = {
        with(4, 0xB2),            // digit changed, check now wrong
        with(2, 0x84 ^ 0x80),     // parity bit of the code missing
        noParity,                 // no parity at all
        with(3, 'a' | 0x80),      // lower-case digit
        Bytes{0x10, 0x03, 0x82},  // code 2 in a 3-byte frame
        writeWithParity,
        Bytes{0x10, 0x87, 0x82, 0x30, 0xB4, 0xC6, 0xC6},  // complement wrong
    };
    for (const Bytes& bad : cases) {
        EXPECT_FALSE(ParseSerialCommand(bad)) << ::testing::PrintToString(bad);
    }
}

class SerialCoreTest : public ::testing::Test {
  protected:
    void Authenticate(std::uint8_t sectorByte) {
        // The answer to the key load is not looked at here; a failed load would show up in the
        // login below.
        Answer(core_, SerialCommand(4, {sectorByte, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
        ASSERT_EQ(Answer(core_, SerialCommand(6, {sectorByte})), Reply(9, "01FE"));
    }

    SerialEncoderCore core_{Encoder(Card::New({0x12, 0x34, 0x56, 0x78}))};
};

TEST_F(SerialCoreTest, EveryCommandGetsItsReplyKind) {
    EXPECT_EQ(Answer(core_, SerialCommand(1)), Reply(2, "12345678EB"));
    // A refusal is the data byte 00 with its complement FF; success is 01 with FE.
    EXPECT_EQ(Answer(core_, SerialCommand(2, {4})), Reply(5, "00FF")) << "not authenticated";
    EXPECT_EQ(Answer(core_, SerialCommand(4, {0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})),
              Reply(7, "01FE"));
    EXPECT_EQ(Answer(core_, SerialCommand(6, {0x10})), Reply(9, "01FE"));
    EXPECT_EQ(Answer(core_, SerialCommand(6, {0x14})), Reply(9, "00FF")) << "key B not loaded";
    // Logs in again after the refused attempt, so the write does not depend on whether that
    // attempt ended the first login.
    Authenticate(0x10);
    Bytes block{4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(Answer(core_, SerialCommand(3, block)), Reply(6, "01FE"));
    EXPECT_TRUE(core_.TakeCardWritten());
    // 1 to 16 add up to 136, or 0x88, and 0xFF - 0x88 = 0x77.
    EXPECT_EQ(Answer(core_, SerialCommand(2, {4})), Reply(4, "0102030405060708090A0B0C0D0E0F1077"));
    EXPECT_EQ(Answer(core_, SerialCommand(2, {7})), Reply(4, "000000000000FF078069FFFFFFFFFFFF16"))
        << "trailer read shows key A as zeros";
    EXPECT_EQ(Answer(core_, SerialCommand(7)), Reply(10, "01FE"));
    EXPECT_EQ(Answer(core_, SerialCommand(2, {4})), Reply(5, "00FF")) << "halt ended auth";
}

TEST_F(SerialCoreTest, WriteRefusals) {
    Bytes toBlock1(17, 0x33);
    toBlock1[0] = 1;
    EXPECT_EQ(Answer(core_, SerialCommand(3, toBlock1)), Reply(6, "00FF")) << "not authenticated";
    // Opens the sector that holds block 0, so the refusal below is due to the block itself and not
    // to a missing login.
    Authenticate(0x00);
    Bytes toBlock0(17, 0x33);
    toBlock0[0] = 0;
    EXPECT_EQ(Answer(core_, SerialCommand(3, toBlock0)), Reply(6, "00FF")) << "block 0";
    EXPECT_FALSE(core_.TakeCardWritten());
}

TEST_F(SerialCoreTest, NoCardRefusesDetectionAndReads) {
    // Logging in first means that the read further down is refused because the card is gone.
    Authenticate(0x00);
    core_.GetEncoder().SetCardPresent(false);
    EXPECT_EQ(Answer(core_, SerialCommand(1)), Reply(3, "00FF"));
    EXPECT_EQ(Answer(core_, SerialCommand(2, {1})), Reply(5, "00FF"));
}

TEST_F(SerialCoreTest, BeepAndClockGetNoReplyButAreKept) {
    EXPECT_TRUE(core_.Feed(SerialCommand(5)).empty());
    // The status below returns the second, third, fifth and sixth of these bytes: 10, 09, 14 and
    // 35. The 03 and the 04 are not reported.
    EXPECT_TRUE(core_.Feed(SerialCommand(9, {0x03, 0x10, 0x09, 0x04, 0x14, 0x35})).empty());
    EXPECT_EQ(core_.Counters().beeps, 1u);
    EXPECT_EQ(core_.Counters().clockSets, 1u);
    // Status: firmware version, then month, day, hour and minute of the clock.
    EXPECT_EQ(Answer(core_, SerialCommand(8)), Reply(8, "12100914358B"));
}

TEST_F(SerialCoreTest, SplitFramesAndGarbageResynchroniseOnTheMarker) {
    // The cut frame claims three bytes, so its third is the marker of the real frame behind it.
    // The parser has to look at that byte again after rejecting the cut frame, or the real one
    // would be lost.
    Bytes stream = Concat(Bytes{0x55, 0x10, 0x03}, SerialCommand(2, {4}));  // garbage, cut frame
    stream = Concat(stream, SerialCommand(1));
    std::vector<Bytes> replies;
    // One byte per call shows that the core keeps a partial frame between Feed calls.
    for (std::uint8_t b : stream) {
        for (auto& r : core_.Feed(Bytes{b})) {
            replies.push_back(r.bytes);
        }
    }
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0], Reply(5, "00FF"));
    EXPECT_EQ(replies[1], Reply(2, "12345678EB"));
    EXPECT_GE(core_.Counters().malformed, 2u);
}

TEST_F(SerialCoreTest, MalformedFrameGetsNoReplyAndTheNextFrameStillDoes) {
    Bytes bad = SerialCommand(2, {4});
    // 0x41 has even parity, so the frame fails on its check alone, FA where FB is due.
    bad[6] = 0x41;  // complement digit wrong
    EXPECT_EQ(Answer(core_, Concat(bad, SerialCommand(1))), Reply(2, "12345678EB"));
    EXPECT_EQ(core_.Counters().commands, 1u);
}

TEST(SerialFaults, CorruptedReplyFailsTheHostCheckEvenWhenTheDataSumIsZero) {
    // The host takes a reply when (data sum AND check) is 0.
    auto passes = [](const Bytes& frame) {
        unsigned sum = 0;
        auto value = [](std::uint8_t c) { return c >= 'A' ? c - 'A' + 10 : c - '0'; };
        // Starts after marker, length and kind and leaves out the two check digits. In "00FF",
        // just the pair 00 is summed.
        for (std::size_t i = 3; i + 2 < frame.size(); i += 2) {
            sum += static_cast<unsigned>(value(frame[i]) * 16 + value(frame[i + 1]));
        }
        auto check =
            static_cast<unsigned>(value(frame[frame.size() - 2]) * 16 + value(frame.back()));
        return ((sum & 0xFF) & check) == 0;
    };
    auto plan = FaultPlan::Parse("corrupt@1,corrupt@2", nullptr);
    SerialEncoderCore core(Encoder(Card::New()), *plan);
    // With a data sum of 0 the host's AND is 0 whatever the check says, so spoiling the check
    // digits alone would go unnoticed. The corrupt form has to alter the data too.
    auto refused = core.Feed(SerialCommand(2, {4}));  // kind 5, data 00: sum 0
    auto card = core.Feed(SerialCommand(1));
    ASSERT_EQ(refused.size(), 1u);
    ASSERT_EQ(card.size(), 1u);
    EXPECT_FALSE(passes(refused[0].bytes));
    EXPECT_FALSE(passes(card[0].bytes));
    EXPECT_TRUE(passes(core.Feed(SerialCommand(1))[0].bytes)) << "third reply is clean";
}

TEST(SerialFaults, WrongKindCountsOnlyReplies) {
    auto plan = FaultPlan::Parse("kind@2", nullptr);
    SerialEncoderCore core(Encoder(Card::New({0x12, 0x34, 0x56, 0x78})), *plan);
    EXPECT_EQ(Answer(core, SerialCommand(1)), Reply(2, "12345678EB"));
    // If the beep used up a reply number, the fault would miss the next detection. Kind 15 there
    // is the default for a fault without a value.
    EXPECT_TRUE(core.Feed(SerialCommand(5)).empty());  // a beep is not a reply
    EXPECT_EQ(Answer(core, SerialCommand(1)), Reply(15, "12345678EB"));
}

}  // namespace
}  // namespace rfenc::emu
