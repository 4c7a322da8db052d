// SPDX-License-Identifier: MIT
#include "emulator/comdev_protocol.h"

#include <gtest/gtest.h>

#include "test_frames.h"

namespace rfenc::emu {
namespace {

using test::Concat;
using test::WithSum;

// The same two bytes serve both ways: the device answers a data block with them, and the host
// sends them to confirm a reply.
const Bytes kAckReply{0x02, 0x4F};

class ComDeviceTest : public ::testing::Test {
  protected:
    // Joins the replies to one feed into a single byte string; an empty result means the device
    // stayed silent.
    Bytes Send(const Bytes& bytes) {
        Bytes out;
        for (const auto& r : core_.Feed(bytes)) {
            out = Concat(out, r.bytes);
        }
        return out;
    }

    ComDeviceCore core_;
};

TEST_F(ComDeviceTest, RequestsGetTheirRepliesAndTheHostAckIsCounted) {
    EXPECT_EQ(Send(WithSum({0x01})), WithSum({'R', 'F', 'C', 'D', '0', '0', '0', '1'}));
    EXPECT_TRUE(Send(kAckReply).empty());
    EXPECT_EQ(Send(WithSum({0x02})), WithSum({0, 0, 0, 0}));
    // The reply to 02 was never confirmed, and the device notices this only when the next request
    // arrives.
    EXPECT_EQ(Send(WithSum({0x03})), WithSum(Bytes(10, 0))) << "no ack before: counted as missed";
    EXPECT_EQ(core_.Counters().acks, 1u);
    EXPECT_EQ(core_.Counters().missedAcks, 1u);
}

// The header alone gets no answer; the acknowledgement comes after the data. Ten bytes are taken
// although the length byte says 3, and the reply to 02 then ends in 1 after one stored block.
TEST_F(ComDeviceTest, BlockHeaderC5TakesTenBytesWhateverTheLengthByte) {
    Bytes block{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_TRUE(Send(WithSum({0xA0, 0xC5, 3})).empty());
    EXPECT_EQ(Send(WithSum(block)), kAckReply);
    EXPECT_EQ(Send(WithSum({0x03})), WithSum(block));
    Send(kAckReply);
    EXPECT_EQ(Send(WithSum({0x02})), WithSum({0, 0, 0, 1}));
}

TEST_F(ComDeviceTest, OtherHeadersTakeTheirLengthByteAndZeroLengthIsNotAnswered) {
    // A length of zero leaves no data to wait for, so the next bytes are read as a new header. The
    // message is still stored, which is why the one with data is at index 1.
    EXPECT_TRUE(Send(WithSum({0xA0, 0x31, 0})).empty());
    EXPECT_TRUE(Send(WithSum({0xA0, 0x31, 3})).empty());
    EXPECT_EQ(Send(WithSum({7, 8, 9})), kAckReply);
    ASSERT_EQ(core_.Messages().size(), 2u);
    EXPECT_EQ(core_.Messages()[1].type, 0x31);
    EXPECT_EQ(core_.Messages()[1].data, (Bytes{7, 8, 9}));
}

TEST_F(ComDeviceTest, BadDataChecksumIsAnsweredNakAndNothingStored) {
    Send(WithSum({0xA0, 0xC5, 0}));
    Bytes data = WithSum(Bytes(10, 0x11));
    ++data.back();
    EXPECT_EQ(Send(data), (Bytes{0x02, 0x4E}));
    EXPECT_TRUE(core_.Messages().empty());
}

TEST_F(ComDeviceTest, BadRequestChecksumAndStrayBytesGetNoReply) {
    EXPECT_TRUE(Send({0x01, 0x02}).empty());
    EXPECT_TRUE(Send({0x77, 0x4F}).empty());
    // A request may arrive in pieces: the first byte is kept between feeds, and the bad bytes
    // before it do not upset its reading.
    Bytes split = WithSum({0x02});
    EXPECT_TRUE(Send({split[0]}).empty());
    EXPECT_EQ(Send({split[1]}), WithSum({0, 0, 0, 0}));
    EXPECT_GE(core_.Counters().malformed, 2u);
}

// The number after @ counts replies, so headers and host acknowledgements, which get none, use up
// no number. Reply 1 has its zero sum turned into 1, reply 2 becomes an acknowledgement, reply 3 a
// refusal and reply 4 two zero bytes.
TEST(ComDeviceFaults, FormsBreakRepliesAndAcknowledgements) {
    auto plan = FaultPlan::Parse("corrupt@1,kind@2,corrupt@3,kind@4", nullptr);
    ComDeviceCore core(*plan);
    auto first = [&](const Bytes& in) { return core.Feed(in).at(0).bytes; };
    EXPECT_EQ(first(WithSum({0x02})), (Bytes{0, 0, 0, 0, 1}));
    core.Feed(kAckReply);
    EXPECT_EQ(first(WithSum({0x02})), kAckReply);
    core.Feed(kAckReply);
    core.Feed(WithSum({0xA0, 0x01, 1}));
    EXPECT_EQ(first(WithSum({5})), (Bytes{0x02, 0x4E}));
    core.Feed(WithSum({0xA0, 0x01, 1}));
    EXPECT_EQ(first(WithSum({5})), (Bytes{0x00, 0x00}));
}

}  // namespace
}  // namespace rfenc::emu
