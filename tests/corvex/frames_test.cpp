// SPDX-License-Identifier: MIT
// Command encoding and reply decoding, byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "corvex/frames.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using rfenc::corvex::CommandRecord;
using rfenc::corvex::DecodeReply;
using rfenc::corvex::EncodeCommand;
using rfenc::corvex::ReplyCharValue;
using rfenc::corvex::ReplyRecord;

// Lays the record out as the encoder expects it, code at index 1 and payload from index 2, and
// returns the frame that EncodeCommand builds over it. The fill value stands in for leftovers in
// the bytes that the caller does not set.
Bytes Encode(std::uint8_t codeByte, const Bytes& payload, std::uint8_t fill = 0) {
    CommandRecord record;
    record.bytes.fill(fill);
    record.bytes[1] = codeByte;
    std::copy(payload.begin(), payload.end(), record.bytes.begin() + 2);
    const std::uint8_t length = EncodeCommand(record);
    return Bytes(record.bytes.begin(), record.bytes.begin() + length);
}

Bytes Ascii(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The code is stored as a raw byte, not through SetCode, so a row can also set bits above the low
// five.
struct FrameCase {
    const char* what;
    std::uint8_t code;
    Bytes payload;
    Bytes frame;
};

class CommandFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(CommandFrames, EncodesTheWorkedExamples) {
    const FrameCase& c = GetParam();
    EXPECT_EQ(Encode(c.code, c.payload), c.frame) << c.what;
    // Record bytes the encoding does not write make no difference.
    EXPECT_EQ(Encode(c.code, c.payload, 0xA7), c.frame) << c.what;
}

// Block number 4 and sixteen data bytes. They add up to 4 + 120 = 0x7C, which gives the check
// digits "83".
Bytes WriteBlockPayload() {
    Bytes p{0x04};
    for (std::uint8_t i = 0; i < 16; ++i) {
        p.push_back(i);
    }
    return p;
}

// With a payload the length is 3 + 2 digits per byte + 2 check digits: one byte gives 7, sent as
// 0x87 for parity. For "read block 4" the check is 0xFF - 0x04 = 0xFB, so 'F' goes out as 0xC6 and
// 'B' as 0x42. In "load key" the sum is 0x60E, and only its low byte counts.
INSTANTIATE_TEST_SUITE_P(
    Examples, CommandFrames,
    ::testing::Values(
        FrameCase{"halt", 7, {}, {0x10, 0x03, 0x87}},
        FrameCase{"detect", 1, {}, {0x10, 0x03, 0x81}},
        FrameCase{"beep", 5, {}, {0x10, 0x03, 0x05}},
        FrameCase{"status", 8, {}, {0x10, 0x03, 0x88}},
        FrameCase{"code in the low 5 bits only", 0x21, {}, {0x10, 0x03, 0x81}},
        FrameCase{"read block 4", 2, {0x04}, {0x10, 0x87, 0x82, 0x30, 0xB4, 0xC6, 0x42}},
        FrameCase{"authenticate 0x14", 6, {0x14}, {0x10, 0x87, 0x06, 0xB1, 0xB4, 0xC5, 0x42}},
        FrameCase{"clock",
                  9,
                  {1, 2, 3, 4, 5, 6},
                  {0x10, 0x11, 0x09, 0x30, 0xB1, 0x30, 0xB2, 0x30, 0x33, 0x30, 0xB4, 0x30, 0x35,
                   0x30, 0x36, 0xC5, 0x41}},
        // The 19-byte key frame carries parity bits: 0x13 -> 0x93, 0x04 -> 0x84, 'F' -> 0xC6;
        // check 255 - 0x0E = F1.
        FrameCase{"load key",
                  4,
                  {0x14, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                  {0x10, 0x93, 0x84, 0xB1, 0xB4, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6,
                   0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0xB1}},
        // The 39-byte block frame goes out without parity bits.
        FrameCase{"write block", 3, WriteBlockPayload(),
                  Concat({0x10, 0x27, 0x03}, Ascii("04000102030405060708090A0B0C0D0E0F83"))}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

// A return of 0 means there is no frame to send, though the marker has already been written at
// index 0. 0xE0 belongs here because its low five bits are 0.
TEST(CommandFrames, UnknownCodesEncodeNothing) {
    for (unsigned code : {0u, 10u, 17u, 31u, 0xE0u}) {
        CommandRecord record;
        record.bytes.fill(0x55);
        record.bytes[1] = static_cast<std::uint8_t>(code);
        EXPECT_EQ(EncodeCommand(record), 0) << code;
        EXPECT_EQ(record.bytes[0], 0x10);
        EXPECT_EQ(record.bytes[1], static_cast<std::uint8_t>(code));  // nothing else changes
        EXPECT_EQ(record.bytes[2], 0x55);
    }
}

TEST(CommandFrames, ShortFramesHaveEvenParityInEveryByteAfterTheMarker) {
    const Bytes frame = Encode(9, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x7F});
    ASSERT_EQ(frame.size(), 17u);
    // The marker 0x10 has one bit set and carries no parity, so the check starts at the length
    // byte.
    for (std::size_t i = 1; i < frame.size(); ++i) {
        EXPECT_EQ(__builtin_popcount(frame[i]) % 2, 0) << i;
    }
}

// ---- replies ----

ReplyRecord Record(std::uint8_t lengthLess1, std::uint8_t kind, const std::string& body) {
    // Builds a reply as the decoder receives it: the marker is gone, the length is stored less
    // one, and the kind and the body characters follow.
    ReplyRecord r;
    r.bytes[0] = lengthLess1;
    r.bytes[1] = kind;
    std::copy(body.begin(), body.end(), r.bytes.begin() + 2);
    return r;
}

// A stored length of 0x0C means 0x0C - 2 = 10 body characters: eight data digits and two check
// digits, hence four data bytes. They replace the digits from index 2 on.
TEST(ReplyDecoding, WorkedExampleUnpacksTheData) {
    ReplyRecord r = Record(0x0C, 0x02, "12345678EB");
    EXPECT_EQ(DecodeReply(r), 1);
    EXPECT_EQ(Bytes(r.bytes.begin(), r.bytes.begin() + 6),
              (Bytes{0x0C, 0x02, 0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(r.DataCount(), 4u);
    EXPECT_EQ(r.Kind(), 2);
}

struct CheckCase {
    std::string body;
    int expect;
};

class ReplyCheck : public ::testing::TestWithParam<CheckCase> {};

// The stored length is the body size plus 2, for the length and kind bytes.
TEST_P(ReplyCheck, CheckByteIsTestedByAnd) {
    const CheckCase& c = GetParam();
    ReplyRecord r = Record(static_cast<std::uint8_t>(c.body.size() + 2), 0x02, c.body);
    EXPECT_EQ(DecodeReply(r), c.expect) << c.body;
}

// A reply passes when the low byte of the data sum and the check byte have no bit in common. The
// proper check, 255 minus the sum, is the bitwise complement and so always passes, but other
// values can pass too: for sum 0x14 both 0x00 and 0x03 do. With no data digits the sum is 0, so
// even "FF" is accepted.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ReplyCheck,
    ::testing::Values(CheckCase{"12345678EB", 1},  // 255 - sum
                      CheckCase{"1234567800", 1},  // no common bit
                      CheckCase{"12345678FF", 0},  // shares bits with 0x14
                      CheckCase{"1234567804", 0},  // one common bit is enough to fail
                      CheckCase{"1234567803", 1},  // 0x14 & 0x03 = 0
                      CheckCase{"\xB1\xB2\x33\xB4\x35\x36\xB7\xB8\xC5\x42", 1},  // bit 7 ignored
                      CheckCase{"7", 1},    // one body byte: no data digits
                      CheckCase{"FF", 1}),  // two body bytes: check only
    [](const auto& param) { return "case" + std::to_string(param.index); });

// A lone character is not a digit pair, so it keeps its parity bit and counts as no data.
TEST(ReplyDecoding, ShortBodiesStayAsReceived) {
    ReplyRecord r = Record(3, 0x0A, "\xB1");
    EXPECT_EQ(DecodeReply(r), 1);
    EXPECT_EQ(r.bytes[2], 0xB1);
    EXPECT_EQ(r.DataCount(), 0u);

    // Stored length 2 means an empty body, so the "ZZ" behind it must be neither read as digits
    // nor changed.
    ReplyRecord unchanged = Record(2, 0x08, "ZZ");
    const ReplyRecord before = unchanged;
    EXPECT_EQ(DecodeReply(unchanged), 1);
    EXPECT_EQ(unchanged.bytes, before.bytes);
}

// Characters that are not hex digits still give a value, which can be above 15: 'a' is 0x61 - 0x37
// = 0x2A, by the same step that turns 'A' into 10, and a space stays 0x20. Callers cannot use the
// result to detect a bad digit.
TEST(ReplyDecoding, CharacterValuesRejectNothing) {
    EXPECT_EQ(ReplyCharValue('0'), 0);
    EXPECT_EQ(ReplyCharValue('9'), 9);
    EXPECT_EQ(ReplyCharValue('A'), 10);
    EXPECT_EQ(ReplyCharValue('F'), 15);
    EXPECT_EQ(ReplyCharValue('a'), 0x2A);
    EXPECT_EQ(ReplyCharValue(0xC6), 15);  // 'F' with bit 7
    EXPECT_EQ(ReplyCharValue(' '), 0x20);
}

// Stored lengths 0 and 1 lie below the 2 of an empty body, where a plain subtraction would go
// negative. The high ones announce far more characters than a normal reply has.
TEST(ReplyDecoding, AnyLengthByteStaysInsideTheRecord) {
    for (unsigned length = 0; length < 256; ++length) {
        ReplyRecord r;
        r.bytes.fill('7');
        r.bytes[0] = static_cast<std::uint8_t>(length);
        (void)DecodeReply(r);  // must not read or write outside the record (sanitizers watch)
    }
    SUCCEED();
}

}  // namespace
