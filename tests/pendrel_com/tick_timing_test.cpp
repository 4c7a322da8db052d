// SPDX-License-Identifier: MIT
// Pauses and bounded waits on the tick counter, on the virtual clock.
#include <gtest/gtest.h>

#include "pendrel/tick_timing.h"
#include "platform/fake/fake_os.h"

namespace {

using rfenc::fake::FakeOs;
using rfenc::pendrel::BoundedWait;
using rfenc::pendrel::PauseAtLeast;

// Checks pauses and bounded waits against a fake clock whose origin and step each case picks, so
// no real time passes. The fixture resets the shared fake and applies the case before each
// parameterised test. The tests take start and end from the fake's 64-bit `Now()`, which keeps the
// measured length right even when the 32-bit counter wraps in between. Upper bounds grow with the
// step because a coarse clock can only end a wait on one of its steps.
struct ClockCase {
    const char* what;
    rfenc::os::DWORD origin;
    rfenc::os::DWORD step;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `ClockCase`; without it a failure would print the struct as raw bytes.
void PrintTo(const ClockCase& c, std::ostream* out) {
    *out << c.what;
}

class TickTiming : public ::testing::TestWithParam<ClockCase> {
  protected:
    void SetUp() override {
        fake().Reset();
        fake().SetTickOrigin(GetParam().origin);
        fake().SetTickStep(GetParam().step);
    }
    static FakeOs& fake() { return FakeOs::Get(); }
};

TEST_P(TickTiming, PauseLastsAtLeastItsLengthAndEnds) {
    // The clock is not reset between pauses. They add up to at least 34 ms, so the case that
    // starts 16 ms before the wrap crosses it inside this loop.
    for (rfenc::os::DWORD ms : {0u, 1u, 3u, 9u, 10u, 11u}) {
        const std::uint64_t start = fake().Now();
        PauseAtLeast(ms);
        const std::uint64_t took = fake().Now() - start;
        EXPECT_GE(took, ms) << GetParam().what << ", " << ms << " ms";
        // Three steps of slack: a 10 ms pause may take up to 13 ms on the fine clock and 58 ms on
        // the coarse one.
        EXPECT_LE(took, ms + 3 * GetParam().step) << GetParam().what << ", " << ms << " ms";
    }
}

TEST_P(TickTiming, WaitEndsAtFirstSuccessWithinTheLimit) {
    int polls = 0;
    EXPECT_TRUE(BoundedWait(100, [&] { return ++polls == 5; })) << GetParam().what;
    // Exactly five: the wait must not call the condition again once it has returned true.
    EXPECT_EQ(polls, 5);
}

TEST_P(TickTiming, WaitFailsOnceTheLimitIsPassed) {
    const std::uint64_t start = fake().Now();
    int polls = 0;
    EXPECT_FALSE(BoundedWait(100, [&] {
        ++polls;
        return false;
    })) << GetParam().what;
    EXPECT_GT(fake().Now() - start, 100u);
    EXPECT_LT(fake().Now() - start, 100u + 3 * GetParam().step);
    EXPECT_GT(polls, 1);
}

INSTANTIATE_TEST_SUITE_P(Clocks, TickTiming,
                         ::testing::Values(ClockCase{"fine clock", 1000, 1},
                                           ClockCase{"coarse clock", 1000, 16},
                                           ClockCase{"counter about to wrap", 0xFFFFFFF0u, 1}),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

// The last poll's success does not count when it came after the limit.
TEST(BoundedWaitLimit, SuccessAfterTheLimitFailsAndAtTheLimitSucceeds) {
    struct Case {
        std::uint64_t pollTakesMs;
        bool expect;
    };
    // The clock moves 1 ms per reading: the start reading, then one reading after the poll.
    for (const Case c : {Case{99, true}, Case{100, false}, Case{500, false}}) {
        FakeOs::Get().Reset();
        // 256 ms before the wrap, so the 500 ms poll also carries the counter past zero. Counting
        // the reading, the polls end 100, 101 and 501 ms after the start, and only the first is
        // within the limit.
        FakeOs::Get().SetTickOrigin(0xFFFFFF00u);
        const bool ok = BoundedWait(100, [&] {
            FakeOs::Get().Advance(c.pollTakesMs);
            return true;
        });
        EXPECT_EQ(ok, c.expect) << "poll taking " << c.pollTakesMs << " ms";
    }
}

}  // namespace
