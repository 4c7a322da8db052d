// SPDX-License-Identifier: MIT
#include "platform/posix/transfer_deadline.h"

#include <gtest/gtest.h>

namespace rfenc::os::posix {
namespace {

using std::chrono::milliseconds;
// Checks the read and write deadlines on made-up instants: each time is passed in, so nothing
// sleeps or depends on the real clock. A deadline takes five timeouts, a byte count and a start;
// the timeouts stand in the order read interval, read multiplier, read constant, write multiplier,
// write constant. Reads are also told of arrivals, which can move their next limit.
constexpr DWORD kMax = 0xFFFFFFFFu;
const MonoTime kStart = std::chrono::seconds(1000);

MonoTime At(std::int64_t ms) {
    return kStart + milliseconds(ms);
}

TEST(ReadDeadline, TotalIsMultiplierTimesCountPlusConstant) {
    const ReadDeadline d({20, 20, 100, 0, 0}, 3, kStart);
    EXPECT_EQ(d.NextLimit(), At(160));  // 20 x 3 + 100
    EXPECT_FALSE(d.Expired(At(159)));
    EXPECT_TRUE(d.Expired(At(160)));
}

// The next limit is the earlier of the total, 160, and the latest arrival plus 20. An arrival at
// 150 would give 170, so 160 wins.
TEST(ReadDeadline, IntervalCountsFromTheLatestByteOnly) {
    ReadDeadline d({20, 20, 100, 0, 0}, 3, kStart);
    EXPECT_FALSE(d.Expired(At(50)));  // no byte yet: no interval limit
    d.NoteArrival(At(30));
    EXPECT_EQ(d.NextLimit(), At(50));
    EXPECT_FALSE(d.Expired(At(49)));
    d.NoteArrival(At(45));
    EXPECT_EQ(d.NextLimit(), At(65));
    EXPECT_TRUE(d.Expired(At(65)));
    // The total limit stays when it comes first.
    d.NoteArrival(At(150));
    EXPECT_EQ(d.NextLimit(), At(160));
}

// An interval of kMax sets no interval limit and selects a mode by the other two read values. With
// both zero the read returns at once; a kMax multiplier needs a non-zero constant to end with the
// first byte, else it is an ordinary total.
TEST(ReadDeadline, SpecialSettings) {
    const struct {
        COMMTIMEOUTS timeouts;
        bool atOnce;
        bool firstByte;
        std::optional<MonoTime> limit;  // before any byte
    } cases[] = {
        {{kMax, 0, 0, 0, 0}, true, false, std::nullopt},
        {{kMax, kMax, 250, 0, 0}, false, true, At(250)},
        {{0, 0, 0, 0, 0}, false, false, std::nullopt},    // wait for all bytes
        {{0xFFFF, 5, 10, 5, 10}, false, false, At(15)},   // 0xFFFF is just a long interval
        {{kMax, kMax, 0, 0, 0}, false, false, At(kMax)},  // not the first-byte mode
        {{0, 0, 40, 0, 0}, false, false, At(40)},
    };
    for (const auto& c : cases) {
        const ReadDeadline d(c.timeouts, 1, kStart);
        EXPECT_EQ(d.ReturnsAtOnce(), c.atOnce);
        EXPECT_EQ(d.EndsWithFirstByte(), c.firstByte);
        EXPECT_EQ(d.NextLimit(), c.limit);
    }
}

TEST(ReadDeadline, LongIntervalStillAppliesAfterTheFirstByte) {
    ReadDeadline d({0xFFFF, 0, 0, 0, 0}, 10, kStart);
    EXPECT_EQ(d.NextLimit(), std::nullopt);
    d.NoteArrival(At(5));
    EXPECT_EQ(d.NextLimit(), At(5 + 0xFFFF));
}

TEST(ReadDeadline, LargeValuesDoNotOverflow) {
    const ReadDeadline d({0, kMax, kMax, 0, 0}, 1000, kStart);
    // The sum is formed in 64 bits, because 1000 x 0xFFFFFFFF would wrap in a DWORD.
    EXPECT_EQ(d.NextLimit(), kStart + milliseconds(std::int64_t{kMax} * 1000 + kMax));
}

// A zero count leaves just the constant, 10. Multiplier and constant both zero mean no limit, not
// a limit at the start.
TEST(WriteDeadline, TotalOrNone) {
    EXPECT_EQ(WriteDeadline({0, 0, 0, 20, 100}, 4, kStart).NextLimit(), At(180));
    EXPECT_EQ(WriteDeadline({0, 0, 0, 5, 10}, 0, kStart).NextLimit(), At(10));
    EXPECT_EQ(WriteDeadline({0, 0, 0, 0, 0}, 4, kStart).NextLimit(), std::nullopt);
    EXPECT_FALSE(WriteDeadline({0, 0, 0, 0, 0}, 4, kStart).Expired(At(1000000)));
    EXPECT_TRUE(WriteDeadline({0, 0, 0, 1, 0}, 4, kStart).Expired(At(4)));
}

}  // namespace
}  // namespace rfenc::os::posix
