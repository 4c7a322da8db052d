// SPDX-License-Identifier: MIT
#include "emulator/usb_protocol.h"

#include <gtest/gtest.h>

#include "test_frames.h"

namespace rfenc::emu {
namespace {

using test::Concat;
using test::UsbRequest;
using test::WithSum;

// Sends USB requests straight to UsbEncoderCore and compares the raw answers. An answer does not
// name its request, so tests ask one thing at a time: accepting or refusing takes two fixed bytes,
// data ends in a check byte, and beep and halt return a single status byte. Within a test the core
// keeps keys, login, card and counters, so a key load must come before the login and the login
// before a read or write. The last test adds a fault plan.
const Bytes kAckReply{0x02, 0x4F};
const Bytes kNakReply{0x02, 0x4E};
const Bytes kTransport{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

class UsbCoreTest : public ::testing::Test {
  protected:
    Bytes Ask(const Bytes& request) {
        Bytes out;
        for (const auto& r : core_.Feed(request)) {
            out = Concat(out, r.bytes);
        }
        return out;
    }
    void LoadAndAuthenticate(std::uint8_t type, std::uint8_t sector) {
        // The body is key type, sector and the six key bytes. The login that follows must name the
        // same type and sector to find that key.
        ASSERT_EQ(Ask(UsbRequest(0x81, 0x08, 0, Concat({type, sector}, kTransport))), kAckReply);
        ASSERT_EQ(Ask(UsbRequest(0x83, type, sector)), kAckReply);
    }

    UsbEncoderCore core_{Encoder(Card::New({0x11, 0x22, 0x33, 0x44}))};
};

TEST_F(UsbCoreTest, CardAnticollRequestAndSelect) {
    // The check is the sum of the data: 0x11 + 0x22 + 0x33 + 0x44 = 0xAA.
    EXPECT_EQ(Ask(UsbRequest(0x82)), (Bytes{0x11, 0x22, 0x33, 0x44, 0xAA}));
    EXPECT_EQ(Ask(UsbRequest(0x82, 1)), (Bytes{0x11, 0x22, 0x33, 0x44, 0xAA}));
    EXPECT_EQ(Ask(UsbRequest(0x8E)), (Bytes{0x11, 0x22, 0x33, 0x44, 0xAA}));
    EXPECT_EQ(Ask(UsbRequest(0x8D, 1)), (Bytes{0x04, 0x00, 0x04}));
    EXPECT_EQ(Ask(UsbRequest(0x8F, 0, 0, {0x11, 0x22, 0x33, 0x44})),
              (Bytes{0x08, 0x00, 0x00, 0x00, 0x08}));
    EXPECT_EQ(Ask(UsbRequest(0x8F, 0, 0, {0x11, 0x22, 0x33, 0x45})),
              (Bytes{0x08, 0x00, 0x00, 0x00, 0x09}))
        << "another serial: wrong check";
}

TEST_F(UsbCoreTest, NoCardGivesWrongChecksAndNonzeroHaltStatus) {
    core_.GetEncoder().SetCardPresent(false);
    // Four zeros would sum to 0, so the check 0x01 is deliberately wrong; it is how the host
    // learns that there is no card. The same goes for 0x05 after 0x04 0x00 below.
    EXPECT_EQ(Ask(UsbRequest(0x82)), (Bytes{0, 0, 0, 0, 0x01}));
    EXPECT_EQ(Ask(UsbRequest(0x8E)), (Bytes{0, 0, 0, 0, 0x01}));
    EXPECT_EQ(Ask(UsbRequest(0x8D)), (Bytes{0x04, 0x00, 0x05}));
    EXPECT_EQ(Ask(UsbRequest(0x87)), (Bytes{0x01}));
}

TEST_F(UsbCoreTest, BothKeyLoadsAuthenticateReadWriteAndHalt) {
    Bytes block;
    for (std::uint8_t i = 0; i < 16; ++i) {
        block.push_back(i);
    }
    EXPECT_EQ(Ask(UsbRequest(0x84, 8)), Concat(Bytes(16, 0), {0x01}))
        << "read refused before authentication";
    EXPECT_EQ(Ask(UsbRequest(0x83, 0, 2)), kNakReply) << "no key loaded";
    ASSERT_EQ(Ask(UsbRequest(0x80, 0x08, 0, Concat({0x04, 2}, kTransport))), kAckReply);
    EXPECT_EQ(Ask(UsbRequest(0x83, 0x04, 2)), kAckReply) << "key B through opcode 0x80";
    LoadAndAuthenticate(0x00, 2);
    // Sector 2 covers blocks 8 to 11: block 11 is its trailer, read with key A as zeros, and block
    // 12 already belongs to the next sector.
    EXPECT_EQ(Ask(UsbRequest(0x85, 8, 0, block)), kAckReply);
    EXPECT_TRUE(core_.TakeCardWritten());
    EXPECT_EQ(Ask(UsbRequest(0x84, 8)), WithSum(block));
    EXPECT_EQ(Ask(UsbRequest(0x84, 11)), WithSum({0, 0, 0, 0, 0, 0, 0xFF, 0x07, 0x80, 0x69, 0xFF,
                                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Ask(UsbRequest(0x85, 12, 0, block)), kNakReply) << "outside sector 2";
    EXPECT_EQ(Ask(UsbRequest(0x87)), (Bytes{0x00}));
    EXPECT_EQ(Ask(UsbRequest(0x84, 8)), Concat(Bytes(16, 0), {0x01})) << "halt ended auth";
}

TEST_F(UsbCoreTest, BlockZeroWriteAndBadBodyChecksumAreRefused) {
    LoadAndAuthenticate(0x00, 0);
    EXPECT_EQ(Ask(UsbRequest(0x85, 0, 0, Bytes(16, 0x77))), kNakReply);
    Bytes bad = UsbRequest(0x85, 1, 0, Bytes(16, 0x77));
    // Block 1 is in the open sector and may be written, so the sum, now off by one, is the sole
    // reason for the refusal.
    ++bad.back();
    EXPECT_EQ(Ask(bad), kNakReply);
    EXPECT_FALSE(core_.TakeCardWritten());
}

TEST_F(UsbCoreTest, BeepAndDisplayAreKept) {
    EXPECT_EQ(Ask(UsbRequest(0x86, 10)), (Bytes{0x00}));
    EXPECT_EQ(core_.Counters().beeps, 1u);
    EXPECT_EQ(core_.Counters().lastBeep, 10);
    // Seven digits are followed by the magnitude byte.
    EXPECT_EQ(Ask(UsbRequest(0x88, 0, 0, {1, 2, 3, 4, 5, 6, 7, 0})), kAckReply);
    EXPECT_EQ(core_.Display().digits, (std::array<std::uint8_t, 7>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(core_.Display().magnitude, 0);
    EXPECT_EQ(core_.Display().updates, 1u);
}

TEST_F(UsbCoreTest, SplitRequestsAndGarbageBeforeAHeader) {
    // The 0x00 before 0x99 looks like the start of a header, and five bytes counted from it would
    // take in the first three of the real request. The parser must drop the false start without
    // losing them.
    Bytes stream = Concat({0x55, 0x00, 0x99}, UsbRequest(0x86, 1));
    Bytes out;
    for (std::uint8_t b : stream) {
        for (auto& r : core_.Feed(Bytes{b})) {
            out = Concat(out, r.bytes);
        }
    }
    EXPECT_EQ(out, (Bytes{0x00}));
    EXPECT_EQ(core_.Counters().commands, 1u);
    Bytes badCheck = UsbRequest(0x82);
    // The right check would be 0x82. A header that fails it gets silence, not a refusal.
    badCheck[4] = 0x00;
    EXPECT_TRUE(Ask(badCheck).empty());
    EXPECT_TRUE(Ask(UsbRequest(0x89)).empty()) << "opcode the encoder does not know";
}

TEST(UsbFaults, FormsBreakEachReplyKind) {
    auto plan = FaultPlan::Parse("corrupt@1,corrupt@2,corrupt@3,kind@4,kind@5,kind@6", nullptr);
    UsbEncoderCore core(Encoder(Card::New({0x11, 0x22, 0x33, 0x44})), *plan);
    // at(0) throws when there is no reply, so a missing answer fails the test instead of reading
    // past the end.
    auto ask = [&](const Bytes& r) { return core.Feed(r).at(0).bytes; };
    // Corrupting depends on the form of the reply: here the check goes from 0xAA to 0xAB, and a
    // lone status 0x00 becomes 0xFF.
    EXPECT_EQ(ask(UsbRequest(0x82)), (Bytes{0x11, 0x22, 0x33, 0x44, 0xAB}));
    EXPECT_EQ(ask(UsbRequest(0x83, 0, 0)), (Bytes{0x02, 0x4E}));  // already refused, stays so
    EXPECT_EQ(ask(UsbRequest(0x86, 1)), (Bytes{0xFF}));
    // A wrong kind swaps the form: data and status replies turn into an acknowledgement, and an
    // acknowledgement into a single status byte.
    EXPECT_EQ(ask(UsbRequest(0x82)), (Bytes{0x02, 0x4F}));
    EXPECT_EQ(ask(UsbRequest(0x88, 0, 0, Bytes(8, 0))), (Bytes{0x00}));
    EXPECT_EQ(ask(UsbRequest(0x87)), (Bytes{0x02, 0x4F}));
    // The seventh reply is past the last fault in the plan, so it comes back intact.
    EXPECT_EQ(ask(UsbRequest(0x82)), (Bytes{0x11, 0x22, 0x33, 0x44, 0xAA}));
}

}  // namespace
}  // namespace rfenc::emu
