// SPDX-License-Identifier: MIT
#include "platform/posix/marked_input.h"

#include <gtest/gtest.h>

#include <vector>

namespace rfenc::os::posix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Feeds `raw` as one read; the decoded bytes go to the back of `out`.
MarkedInputDecoder::Events Feed(MarkedInputDecoder& decoder, const Bytes& raw, Bytes& out) {
    MarkedInputDecoder::Events events;
    const std::size_t before = out.size();
    out.resize(before + raw.size() + 1);
    out.resize(before + decoder.Feed(raw.data(), raw.size(), out.data() + before, events));
    return events;
}

TEST(MarkedInputDecoder, UnescapesMarksAndCountsErrorsAndBreaks) {
    const struct {
        Bytes raw;
        Bytes data;
        std::size_t inError;
        std::size_t breaks;
    } cases[] = {
        {{0x41, 0x42}, {0x41, 0x42}, 0, 0},
        {{0xFF, 0xFF}, {0xFF}, 0, 0},
        {{0x41, 0xFF, 0x00, 0x37, 0x42}, {0x41, 0x37, 0x42}, 1, 0},
        {{0xFF, 0x00, 0x00, 0x43}, {0x43}, 0, 1},
        {{0xFF, 0x00, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF}, 1, 0},
        {{0xFF, 0x55}, {0xFF, 0x55}, 0, 0},  // not a mark: nothing is lost
    };
    for (const auto& c : cases) {
        MarkedInputDecoder decoder;
        Bytes out;
        const auto events = Feed(decoder, c.raw, out);
        EXPECT_EQ(out, c.data);
        EXPECT_EQ(events.bytesInError, c.inError);
        EXPECT_EQ(events.breaks, c.breaks);
    }
}

TEST(MarkedInputDecoder, MarkSplitAcrossReads) {
    MarkedInputDecoder decoder;
    Bytes out;
    const Bytes raw = {0x10, 0xFF, 0x00, 0x20, 0xFF, 0xFF};
    std::size_t inError = 0;
    for (std::uint8_t byte : raw) {
        inError += Feed(decoder, {byte}, out).bytesInError;
    }
    EXPECT_EQ(out, (Bytes{0x10, 0x20, 0xFF}));
    EXPECT_EQ(inError, 1u);
}

// The one case where a read decodes to more bytes than it brought: 0xFF at the end of one read
// and a byte that makes no mark at the start of the next.
TEST(MarkedInputDecoder, AByteAfterASplitNonMarkGivesOneMore) {
    MarkedInputDecoder decoder;
    Bytes out;
    Feed(decoder, {0x41, 0xFF}, out);
    EXPECT_EQ(out, (Bytes{0x41}));
    Feed(decoder, {0x55}, out);
    EXPECT_EQ(out, (Bytes{0x41, 0xFF, 0x55}));
}

TEST(MarkedInputDecoder, OnlyPlainBytesInPlainStatePassThrough) {
    MarkedInputDecoder decoder;
    const Bytes plain = {0x10, 0x00, 0x41};
    const Bytes marked = {0x10, 0xFF, 0xFF};
    EXPECT_TRUE(decoder.PassesThrough(plain.data(), plain.size()));
    EXPECT_FALSE(decoder.PassesThrough(marked.data(), marked.size()));
    Bytes out;
    Feed(decoder, {0xFF}, out);  // a mark has begun
    EXPECT_FALSE(decoder.PassesThrough(plain.data(), plain.size()));
    decoder.Reset();
    decoder.Configure({std::nullopt, true});
    EXPECT_FALSE(decoder.PassesThrough(plain.data(), plain.size())) << "its null is dropped";
}

TEST(MarkedInputDecoder, ErrorReplacementAndNullDiscard) {
    MarkedInputDecoder decoder;
    decoder.Configure({std::uint8_t{'M'}, true});
    Bytes out;
    Feed(decoder, {0x00, 0x31, 0xFF, 0x00, 0x37, 0x00, 0x32}, out);
    EXPECT_EQ(out, (Bytes{0x31, 'M', 0x32}));
}

TEST(MarkedInputDecoder, ResetDropsAHalfReceivedMark) {
    MarkedInputDecoder decoder;
    Bytes out;
    Feed(decoder, {0xFF, 0x00}, out);
    decoder.Reset();
    EXPECT_EQ(Feed(decoder, {0x37}, out).bytesInError, 0u);
    EXPECT_EQ(out, (Bytes{0x37}));
}

}  // namespace
}  // namespace rfenc::os::posix
