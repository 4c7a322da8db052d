#include "platform/posix/marked_input.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace rfenc::os::posix {
namespace {

std::vector<std::uint8_t> Bytes(const std::deque<std::uint8_t>& d) {
    return {d.begin(), d.end()};
}

TEST(MarkedInputDecoder, UnescapesMarksAndCountsErrorsAndBreaks) {
    const struct {
        std::vector<std::uint8_t> raw;
        std::vector<std::uint8_t> data;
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
        std::deque<std::uint8_t> out;
        const auto events = decoder.Feed(c.raw.data(), c.raw.size(), out);
        EXPECT_EQ(Bytes(out), c.data);
        EXPECT_EQ(events.bytesInError, c.inError);
        EXPECT_EQ(events.breaks, c.breaks);
    }
}

TEST(MarkedInputDecoder, MarkSplitAcrossReads) {
    MarkedInputDecoder decoder;
    std::deque<std::uint8_t> out;
    const std::uint8_t raw[] = {0x10, 0xFF, 0x00, 0x20, 0xFF, 0xFF};
    std::size_t inError = 0;
    for (std::uint8_t byte : raw) {
        inError += decoder.Feed(&byte, 1, out).bytesInError;
    }
    EXPECT_EQ(Bytes(out), (std::vector<std::uint8_t>{0x10, 0x20, 0xFF}));
    EXPECT_EQ(inError, 1u);
}

TEST(MarkedInputDecoder, ErrorReplacementAndNullDiscard) {
    MarkedInputDecoder decoder;
    decoder.Configure({std::uint8_t{'M'}, true});
    std::deque<std::uint8_t> out;
    const std::uint8_t raw[] = {0x00, 0x31, 0xFF, 0x00, 0x37, 0x00, 0x32};
    decoder.Feed(raw, sizeof raw, out);
    EXPECT_EQ(Bytes(out), (std::vector<std::uint8_t>{0x31, 'M', 0x32}));
}

TEST(MarkedInputDecoder, ResetDropsAHalfReceivedMark) {
    MarkedInputDecoder decoder;
    std::deque<std::uint8_t> out;
    const std::uint8_t first[] = {0xFF, 0x00};
    decoder.Feed(first, sizeof first, out);
    decoder.Reset();
    const std::uint8_t next[] = {0x37};
    EXPECT_EQ(decoder.Feed(next, sizeof next, out).bytesInError, 0u);
    EXPECT_EQ(Bytes(out), (std::vector<std::uint8_t>{0x37}));
}

}  // namespace
}  // namespace rfenc::os::posix
