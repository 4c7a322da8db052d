// SPDX-License-Identifier: MIT
// senddata: header and data block out, the device's two-byte answer in.
#include "tests/pendrel_com/com_fixture.h"

namespace {

using namespace pendrel_com_test;
using rfenc::fake::WriteOutcome;

// A device that answers every data block (a write of `blockSize` + 1 bytes on the port) with
// `answer`, 20 ms later.
void AnswerDataBlocks(std::size_t blockSize, Bytes answer) {
    // The length test picks out the block together with its checksum. A 3-byte header goes out as
    // writes of 1 and 3 bytes, so a 3-byte block, written as 4, cannot be confused with it. The
    // lambda captures copies because it runs after this function has returned.
    FakeOs::Get().SetResponder(
        [blockSize, answer](FakeOs& f, os::Handle p, std::span<const std::uint8_t> written) {
            if (written.size() == blockSize + 1) {
                f.Deliver(p, answer, 20);
            }
        });
}

// Both buffers are input and output: senddata stores a checksum behind the content of each and
// puts the device's answer over data[0] and data[1]. A test that runs a second exchange has to
// refill them first.
class SendData : public ComDeviceTest {
  protected:
    // Header A0 01 02 (checksum A3), data block 11 22 33 (checksum 66).
    Bytes header{0xA0, 0x01, 0x02, kUntouched};
    // Twelve bytes are needed because a C5 header makes the block ten bytes long whatever length
    // is passed: ten for the block, one for its checksum and one that must stay untouched.
    Bytes data = Bytes{0x11,       0x22,       0x33,       kUntouched, kUntouched, kUntouched,
                       kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched};

    std::int32_t Exchange(std::int32_t headerLength = 3, std::int32_t dataLength = 3) {
        return senddata(headerLength, header.data(), dataLength, data.data(), firstByte, port);
    }
};

TEST_F(SendData, FullExchangeSendsBothFramesAndTakesTheAnswer) {
    AnswerDataBlocks(3, {0x02, 0x4F});
    EXPECT_EQ(Exchange(), 0);

    EXPECT_EQ(header, (Bytes{0xA0, 0x01, 0x02, 0xA3}));
    // The answer replaces the first two block bytes, while 0x33 and the checksum 0x66 remain from
    // the sending.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 5), (Bytes{0x02, 0x4F, 0x33, 0x66, kUntouched}));
    EXPECT_EQ(Writes(),
              (std::vector<std::pair<bool, Bytes>>{
                  {true, {0xA0}}, {false, {0x01, 0x02, 0xA3}}, {false, {0x11, 0x22, 0x33, 0x66}}}));

    // Header bytes back to back; at least 10 ms from the drain to the block; at least 11 ms from
    // the block to the first read.
    const auto& lines = fake().LineWrites();
    EXPECT_EQ(lines[1].atMs, lines[0].atMs);
    const auto polls = fake().CallsOf(Op::ClearCommError);
    ASSERT_FALSE(polls.empty());
    // The last queue poll is the one that found the queue empty, so the pause is measured from the
    // end of the drain.
    EXPECT_GE(lines[2].atMs - polls.back().atMs, 10u);
    const auto reads = fake().CallsOf(Op::ReadFile);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_GE(reads[0].atMs - lines[2].atMs, 11u);
    EXPECT_EQ(reads[0].a, 1u);
    EXPECT_EQ(fake().Count(Op::ClearCommError), polls.size());  // no drain after the block
    EXPECT_LT(polls.back().atMs, lines[2].atMs);
}

// The given data length is not used then, so even a negative one does not matter.
TEST_F(SendData, HeaderByteC5FixesTheBlockAtTenBytesWhateverTheLengthGiven) {
    for (std::int32_t dataLength : {3, 0, -1, INT32_MIN}) {
        // Each pass refills both buffers, because the previous one left a checksum in header[3]
        // and data[10] and the answer in data[0] and data[1].
        header = {0x01, 0xC5, 0x00, kUntouched};
        for (std::uint8_t i = 0; i < 10; ++i) {
            data[i] = static_cast<std::uint8_t>(0x10 + i);
        }
        data[10] = data[11] = kUntouched;
        AnswerDataBlocks(10, {0x02, 0x4F});
        EXPECT_EQ(Exchange(3, dataLength), 0) << dataLength;
        // Ten times 0x10 is 160 and the digits 0 to 9 add 45, which gives 205, or 0xCD.
        EXPECT_EQ(data[10], 0xCD) << dataLength;  // 0x10 + ... + 0x19
        EXPECT_EQ(data[11], kUntouched);
        const Bytes block = fake().LineWrites().back().bytes;
        ASSERT_EQ(block.size(), 11u);
        EXPECT_EQ(block.back(), 0xCD);
    }
}

// With a one-byte header, byte 1 is where its checksum goes: the block length is decided first.
TEST_F(SendData, C5ReadBeforeTheHeaderChecksumOverwritesIt) {
    header = {0x33, 0xC5, kUntouched};
    AnswerDataBlocks(10, {0x02, 0x4F});
    // A data length of 0 would normally mean no block at all; the C5 in header[1] still makes it
    // ten bytes, seen below as a write of 11.
    EXPECT_EQ(Exchange(1, 0), 0);
    EXPECT_EQ(header, (Bytes{0x33, 0x33, kUntouched}));
    EXPECT_EQ(Writes().at(0), (std::pair<bool, Bytes>{true, {0x33}}));
    EXPECT_EQ(Writes().at(1), (std::pair<bool, Bytes>{false, {0x33}}));
    EXPECT_EQ(fake().LineWrites().at(2).bytes.size(), 11u);
}

TEST_F(SendData, NoDataBlockEndsAfterTheDrain) {
    DeviceSends({0x02, 0x4F}, 0);
    EXPECT_EQ(Exchange(3, 0), 0);
    // The checksum goes to data[length], here data[0], so even an empty block needs a buffer with
    // room for one byte.
    EXPECT_EQ(data[0], 0x00);  // checksum of the empty block
    EXPECT_EQ(data[1], 0x22);
    EXPECT_EQ(fake().LineWrites().size(), 2u);
    EXPECT_EQ(Reads(), 0u);
    EXPECT_GT(fake().Count(Op::ClearCommError), 0u);
}

TEST_F(SendData, EmptyHeaderSendsOnlyTheBlock) {
    AnswerDataBlocks(3, {0x02, 0x4F});
    EXPECT_EQ(Exchange(0, 3), 0);
    // The empty header's checksum is stored over header[0] but not sent, so nothing goes through
    // the first-byte handle.
    EXPECT_EQ(header[0], 0x00);
    EXPECT_EQ(Writes(), (std::vector<std::pair<bool, Bytes>>{{false, {0x11, 0x22, 0x33, 0x66}}}));
}

struct FailureCase {
    const char* what;
    std::function<void(FakeOs&)> arrange;
    std::int32_t result;
    Bytes dataAfter;  // data[0..4]
    std::size_t bytesOnLine;
    bool readsTried;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.what;
}

class SendDataFailure : public SendData, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SendDataFailure, ResultBuffersAndLine) {
    const FailureCase& c = GetParam();
    c.arrange(fake());
    EXPECT_EQ(Exchange(), c.result) << c.what;
    // This holds even in the case where no byte reaches the line, so both checksums are computed
    // and stored before the first write.
    EXPECT_EQ(header[3], 0xA3) << c.what;  // both checksums stay stored
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 5), c.dataAfter) << c.what;
    EXPECT_EQ(fake().AllWrittenBytes().size(), c.bytesOnLine) << c.what;
    EXPECT_EQ(Reads() != 0, c.readsTried) << c.what;
}

const Bytes kStored{0x11, 0x22, 0x33, 0x66, kUntouched};

INSTANTIATE_TEST_SUITE_P(
    Results, SendDataFailure,
    ::testing::Values(
        FailureCase{"first header byte not written",
                    [](FakeOs& f) { f.ScriptWrite({WriteOutcome::Kind::kFail}); }, 2, kStored, 0,
                    false},
        FailureCase{"rest of the header cut short",
                    [](FakeOs& f) {
                        f.ScriptWrite({});
                        // The empty outcome before this lets the first byte through. One byte of
                        // the remaining three follows, which makes 2 on the line.
                        f.ScriptWrite({WriteOutcome::Kind::kShort, 0, 0, 1});
                    },
                    2, kStored, 2, false},
        FailureCase{"output queue never empties",
                    [](FakeOs& f) { f.SetOutQueue([](std::uint64_t) { return 1u; }); }, 2, kStored,
                    4, false},
        FailureCase{"data block cut short",
                    [](FakeOs& f) {
                        f.ScriptWrite({});
                        f.ScriptWrite({});
                        // The header's two writes pass whole, so the line carries 4 + 3 = 7 bytes.
                        // A failed block gives 3, where a failed header or drain gives 2.
                        f.ScriptWrite({WriteOutcome::Kind::kShort, 0, 0, 3});
                    },
                    3, kStored, 7, false},
        FailureCase{"silent device", [](FakeOs&) {}, 3, kStored, 8, true},
        FailureCase{"one answer byte only", [](FakeOs&) { AnswerDataBlocks(3, {0x02}); }, 3,
                    Bytes{0x02, 0x22, 0x33, 0x66, kUntouched}, 8, true},
        FailureCase{"wrong answer",
                    [](FakeOs&) {
                        // Both answer bytes are stored before they are judged, so the caller finds
                        // the wrong 0x4E in data[1].
                        AnswerDataBlocks(3, {0x02, 0x4E});
                    },
                    4, Bytes{0x02, 0x4E, 0x33, 0x66, kUntouched}, 8, true},
        FailureCase{"answer too late",
                    [](FakeOs& f) {
                        f.SetResponder(
                            [](FakeOs& g, os::Handle p, std::span<const std::uint8_t> written) {
                                // Four bytes means the block with its checksum; the header's
                                // writes are 1 and 3 bytes long. The answer then comes 2600 ms
                                // later, past the 2550 ms wait for a byte.
                                if (written.size() == 4) {
                                    g.Deliver(p, Bytes{0x02, 0x4F}, 2600);
                                }
                            });
                    },
                    3, kStored, 8, true}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

TEST_F(SendData, EachAnswerByteWaitsUpTo2550Ms) {
    // The bytes arrive 2500 and 5000 ms from now. One 2550 ms limit for the whole answer would
    // miss the second, so success shows that the wait starts afresh for each byte.
    DeviceSends({0x02, 0x4F}, 2500, 2500);
    EXPECT_EQ(Exchange(), 0);
}

TEST_F(SendData, NegativeLengthIsRefusedBeforeAnythingHappens) {
    struct Case {
        std::int32_t headerLength, dataLength;
        std::uint8_t headerByte1;
    };
    // A negative data length is refused only without C5 in header[1], since C5 replaces that
    // length. A negative header length is refused in either case.
    for (const Case c : {Case{-1, 3, 0x01}, Case{3, -1, 0x01}, Case{-1, 3, 0xC5},
                         Case{INT32_MIN, INT32_MIN, 0xC5}}) {
        header[1] = c.headerByte1;
        const Bytes headerBefore = header;
        const Bytes dataBefore = data;
        fake().ClearCalls();
        EXPECT_EQ(Exchange(c.headerLength, c.dataLength), 2);
        EXPECT_EQ(header, headerBefore);
        EXPECT_EQ(data, dataBefore);
        EXPECT_TRUE(fake().Calls().empty());
        EXPECT_EQ(fake().TickCountCalls(), 0u);
    }
}

TEST_F(SendData, NullBufferIsRefusedBeforeAnythingHappens) {
    const Bytes headerBefore = header;
    const Bytes dataBefore = data;
    fake().ClearCalls();
    EXPECT_EQ(senddata(3, nullptr, 3, data.data(), firstByte, port), 2);
    EXPECT_EQ(senddata(3, header.data(), 3, nullptr, firstByte, port), 2);
    // A null data buffer is refused even for length 0, because the empty block's checksum is still
    // written to data[0].
    EXPECT_EQ(senddata(3, header.data(), 0, nullptr, firstByte, port), 2);
    EXPECT_EQ(header, headerBefore);
    EXPECT_EQ(data, dataBefore);
    EXPECT_TRUE(fake().Calls().empty());
}

// Bytes left over from an earlier exchange are thrown away before this one sends anything, so the
// answer read is the device's answer to this block.
TEST_F(SendData, StaleBytesAreThrownAwayBeforeTheExchange) {
    DeviceSends({0x02, 0x4F}, 0);  // a late answer to an earlier block
    AnswerDataBlocks(3, {0x02, 0x4E});
    // The stale answer 02 4F would have given 0, so a result of 4 shows that the fresh 02 4E was
    // the one read.
    EXPECT_EQ(Exchange(), 4);
    EXPECT_EQ(data[0], 0x02);
    EXPECT_EQ(data[1], 0x4E);
    const auto purges = fake().CallsOf(Op::PurgeComm);
    ASSERT_EQ(purges.size(), 1u);
    EXPECT_EQ(purges[0].a, os::kPurgeRxClear);
    EXPECT_EQ(purges[0].handle, Port());
    // Equal times are allowed, because the purge and the first write may fall in the same
    // millisecond of the fake clock.
    EXPECT_LE(purges[0].atMs, fake().LineWrites().front().atMs);
}

}  // namespace
