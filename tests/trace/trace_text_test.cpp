// SPDX-License-Identifier: MIT
// The layout of trace lines and the masking of secret bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/trace/wire_trace.h"

namespace {

namespace trace = rfenc::trace;
using Bytes = std::vector<std::uint8_t>;

// Pins down the exact text that the trace helpers produce, so that a change of layout or masking
// shows up as a failed comparison. The helpers append to a string the caller owns, which is why
// tests that call one repeatedly clear it in between. The masking cases pass a flag for each byte,
// or no flags at all, which means that nothing is hidden.
TEST(TraceLine, StampsMillisecondsWithMicrosecondsThenLibraryMarkAndText) {
    EXPECT_EQ(trace::FormatLine(1234567, "corvex", '>', "10 83 81"),
              "1234.567 corvex > 10 83 81\n");
    // 1000005 microseconds are 1000 ms and 5 µs, so the fraction is padded to three digits. With
    // empty text, as in the next case, no space follows the mark.
    EXPECT_EQ(trace::FormatLine(1000005, "pendrel", '!', "x"), "1000.005 pendrel ! x\n");
    EXPECT_EQ(trace::FormatLine(42, "pendrel-com", '-', ""), "0.042 pendrel-com -\n");
}

struct MaskCase {
    const char* what;
    Bytes bytes;
    std::vector<bool> secret;
    const char* hex;
};

class MaskedHex : public ::testing::TestWithParam<MaskCase> {};

// A run of secret bytes becomes six asterisks whatever its length, so the output does not tell how
// many were hidden: in "two runs" a single byte and a pair look the same.
TEST_P(MaskedHex, ShowsEachRunOfSecretBytesOnce) {
    const MaskCase& c = GetParam();
    std::string out;
    trace::AppendMaskedHex(out, c.bytes, c.secret);
    EXPECT_EQ(out, c.hex) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, MaskedHex,
    ::testing::Values(
        MaskCase{"nothing secret", {0x10, 0xA0, 0x0F}, {false, false, false}, "10 A0 0F"},
        MaskCase{"no flags given", {0x10, 0xA0}, {}, "10 A0"},
        MaskCase{
            "one run inside", {1, 2, 3, 4, 5}, {false, true, true, true, false}, "01 ****** 05"},
        MaskCase{
            "two runs", {1, 2, 3, 4, 5}, {true, false, true, true, false}, "****** 02 ****** 05"},
        MaskCase{"all", {0xA0, 0xA1}, {true, true}, "******"}));

TEST(MaskedText, DropsBit7AndShowsUnprintablesAsDots) {
    std::string out;
    const Bytes chars{0xB1, 0x30, 0x41, 0x01, 0xC5, 0xC6};
    // 0xB1 without bit 7 is 0x31, shown as '1', and 0xC5 becomes 'E'. The flags hide 0x41 and 0x01
    // as one run; without flags they show as 'A' and a dot.
    trace::AppendMaskedText(out, chars, {false, false, true, true, false, false});
    EXPECT_EQ(out, "10******EF");
    out.clear();
    trace::AppendMaskedText(out, chars, {});
    EXPECT_EQ(out, "10A.EF");
}

TEST(SectorTrailers, AreTheLastBlockOfEachSectorOfFourThenOfSixteen) {
    for (unsigned block : {3u, 7u, 63u, 127u, 143u, 159u, 255u}) {
        EXPECT_TRUE(trace::IsSectorTrailer(block)) << block;
    }
    // Blocks 131 and 135 would be trailers if sectors of four went on past block 127; from 128 on,
    // the first trailer is 143.
    for (unsigned block : {0u, 4u, 62u, 128u, 131u, 135u, 254u}) {
        EXPECT_FALSE(trace::IsSectorTrailer(block)) << block;
    }
    std::string keyBytes;
    for (std::size_t offset = 0; offset < 16; ++offset) {
        keyBytes += trace::IsTrailerKeyByte(offset) ? 'k' : '.';
    }
    EXPECT_EQ(keyBytes, "kkkkkk....kkkkkk");
}

TEST(HexValue, KeepsTheLeadingZerosAskedFor) {
    std::string out;
    trace::AppendHexValue(out, 0x83, 4);
    EXPECT_EQ(out, "0x0083");
    out.clear();
    // The digit count is a minimum: a value needing nine digits is written in full even when one
    // is asked for.
    trace::AppendHexValue(out, 0x1'0000'0000ull, 1);
    EXPECT_EQ(out, "0x100000000");
    out.clear();
    trace::AppendHexValue(out, 0, 1);
    EXPECT_EQ(out, "0x0");
}

}  // namespace
