// SPDX-License-Identifier: MIT
// Device operations: buzzer, clock, status queries with their clock step.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "corvex/pc_clock.h"
#include "tests/corvex/corvex_fixture.h"

namespace corvex_test {
namespace {

using rfenc::corvex::ClockText;
using rfenc::corvex::FormatClockText;
using rfenc::corvex::SetTimeSource;
using rfenc::fake::WriteOutcome;

// Thursday, 9 October 2003, 14:35 local time.
std::time_t FixedTime() {
    // std::tm counts years from 1900 and months from 0, so 103 and 9 give October 2003.
    std::tm local{};
    local.tm_year = 103;
    local.tm_mon = 9;
    local.tm_mday = 9;
    local.tm_hour = 14;
    local.tm_min = 35;
    local.tm_sec = 50;
    // A negative value makes mktime work out whether daylight time applies on that date, so
    // turning the result back into local time gives 14:35 in whatever zone the tests run.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// Length 0x11 is 17 bytes and code 9 sets the clock. The twelve digits 031009041435 follow with
// bit 7 set where a character has an odd number of bits, so '1' (0x31) goes out as 0xB1. The pairs
// add up to 0x69, and 0xFF - 0x69 gives the check digits "96".
const Bytes kClockFrame2003{0x10, 0x11, 0x09, 0x30, 0x33, 0xB1, 0x30, 0x30, 0x39,
                            0x30, 0xB4, 0xB1, 0xB4, 0x33, 0x35, 0x39, 0x36};
// Without a payload the frame ends after the code, with no check digits. Code 8 has a single bit
// set, so parity makes it 0x88.
const Bytes kStatusFrame{0x10, 0x03, 0x88};

// The text is year, month, day, weekday, hour and minute, two digits each. Thursday gives "04",
// and the 50 seconds are dropped, not rounded up.
TEST(PcClock, TextOfTheLocalTime) {
    ClockText text{};
    ASSERT_TRUE(FormatClockText(FixedTime(), text));
    EXPECT_STREQ(text.data(), "031009041435");
}

// Pins the clock to FixedTime, so the clock frame sent ahead of a status query can be compared
// byte for byte with kClockFrame2003.
class DeviceOps : public OpenLink {
  protected:
    void SetUp() override {
        OpenLink::SetUp();
        SetTimeSource(&FixedTime);
    }
    void TearDown() override {
        // The time source is set by a free function and not held by the fixture, so it is cleared
        // here to keep the fixed time from reaching later tests.
        SetTimeSource(nullptr);
        OpenLink::TearDown();
    }
};

// The arguments are well formed, so the closed link is the only ground for refusal. Forget() drops
// the calls made by closing, which lets the empty call list prove that none of the operations
// touched the port.
TEST_F(DeviceOps, ClosedLink) {
    rf_exit(handle);
    Forget();
    char status[11] = "ZZZZZZZZZZ";
    const unsigned char clock[6] = {3, 0x10, 9, 4, 0x14, 0x35};
    EXPECT_EQ(rf_beep(handle, 0), CORVEX_LINK_CLOSED);
    EXPECT_EQ(rf_settime(handle, clock), CORVEX_LINK_CLOSED);
    EXPECT_EQ(rf_settimehex(handle, "031009041435"), CORVEX_LINK_CLOSED);
    EXPECT_EQ(rf_get_status(handle, status), CORVEX_LINK_CLOSED);
    EXPECT_EQ(GetDevVersion(status), CORVEX_LINK_CLOSED);
    EXPECT_EQ(rf_comm_check(handle, 1), 0);
    EXPECT_EQ(set_host_check(1), 0);
    EXPECT_TRUE(fake().Calls().empty());
    EXPECT_STREQ(status, "ZZZZZZZZZZ");
}

TEST_F(DeviceOps, StubsNeverTalk) {
    EXPECT_EQ(rf_comm_check(handle, 7), 0);
    EXPECT_EQ(set_host_check(-1), 0);
    EXPECT_TRUE(fake().Calls().empty());
}

// The frame is the same for all three values, so the argument does not reach the line. A 3-byte
// frame gets no pause before it, which leaves three calls: purge, write and the 18 ms sleep.
TEST_F(DeviceOps, BeepWritesAndPausesWithoutReading) {
    for (std::int32_t value : {0, 1, -1}) {
        Forget();
        Answer({ReplyFrame(1, {})});  // an answer stays unread
        EXPECT_EQ(rf_beep(handle, value), 0);
        EXPECT_EQ(Frames(), std::vector<Bytes>{(Bytes{0x10, 0x03, 0x05})});
        const auto& calls = fake().Calls();
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[0].op, Op::PurgeComm);  // what waits is no answer to this command
        EXPECT_EQ(calls[2].op, Op::Sleep);
        EXPECT_EQ(calls[2].a, 18u);
    }
    fake().ScriptWrite({WriteOutcome::Kind::kFail});
    EXPECT_EQ(rf_beep(handle, 0), -1);
    EXPECT_EQ(Resyncs(), 1u);
}

// Neither 0xFF nor minute 0x61 is a possible clock value, yet both go out as given: rf_settime
// checks the pointer, not the contents.
TEST_F(DeviceOps, SetTimeSendsTheBytesUnchanged) {
    const unsigned char clock[6] = {0x99, 0xFF, 0x00, 0x07, 0x25, 0x61};
    EXPECT_EQ(rf_settime(handle, clock), 0);
    ASSERT_EQ(Frames().size(), 1u);
    std::string digits;
    // Bytes 3 to 14 are the twelve digits, between the 3-byte head and the two check digits. The
    // mask takes off the parity bit.
    for (std::size_t i = 3; i < 15; ++i) {
        digits += static_cast<char>(Frames()[0][i] & 0x7F);
    }
    EXPECT_EQ(digits, "99FF00072561");
    EXPECT_EQ(fake().Count(Op::ReadFile), 0u);
    EXPECT_EQ(fake().Count(Op::Sleep), 1u);  // only the pause before a frame over 10 bytes
    EXPECT_EQ(rf_settime(handle, nullptr), CORVEX_BAD_BUFFER);
}

// Unlike rf_settime, this call reads after writing, but the answer has no say in the result:
// silence also returns 0 and causes no resync.
TEST_F(DeviceOps, SetTimeHexConvertsAndDrainsTheAnswer) {
    for (bool answered : {true, false}) {
        Forget();
        Answer({answered ? Bytes{0x10, 0x03, 0x09} : Bytes{}});
        EXPECT_EQ(rf_settimehex(handle, "031009041435"), 0);
        EXPECT_EQ(Frames(), std::vector<Bytes>{kClockFrame2003});
        const auto reads = fake().CallsOf(Op::ReadFile);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].a, 3u);
        EXPECT_EQ(fake().CallsOf(Op::Sleep).back().a, 2u);
        EXPECT_EQ(Resyncs(), 0u);
    }
}

// Eleven characters are one short of the twelve needed. The refusal comes before the purge, so the
// port sees no call at all.
TEST_F(DeviceOps, SetTimeHexRefusesAShortText) {
    EXPECT_EQ(rf_settimehex(handle, "03100904143"), CORVEX_BAD_BUFFER);
    EXPECT_EQ(rf_settimehex(handle, ""), CORVEX_BAD_BUFFER);
    EXPECT_EQ(rf_settimehex(handle, nullptr), CORVEX_BAD_BUFFER);
    EXPECT_TRUE(fake().Calls().empty());
}

TEST_F(DeviceOps, StatusQuerySetsTheClockThenAsks) {
    // Replies are handed out one per completed write: the first answers the clock frame, the
    // second the status frame.
    Answer({Bytes{0x10, 0x03, 0x09}, ReplyFrame(8, {0x20, 0x03, 0x10, 0x09, 0x01})});
    char status[11] = "ZZZZZZZZZZ";
    EXPECT_EQ(rf_get_status(handle, status), 0);
    EXPECT_EQ(Frames(), (std::vector<Bytes>{kClockFrame2003, kStatusFrame}));
    // Comparing 11 characters includes the terminator, so this also proves that the text is closed
    // after its ten digits.
    EXPECT_EQ(std::string(status, 11), std::string("2003100901\0", 11));

    // Clock frame, 2 ms, drain 3 bytes, 2 ms, status frame, 1 ms, header read.
    std::vector<std::pair<Op, os::DWORD>> steps;
    // Purges are left out. The number kept is the byte count for reads and writes, and
    // milliseconds for sleeps.
    for (const auto& call : fake().Calls()) {
        if (call.op == Op::WriteFile || call.op == Op::Sleep || call.op == Op::ReadFile) {
            steps.emplace_back(call.op, call.a);
        }
    }
    // The last read takes the body: five data bytes as ten digits, plus two check digits, make 12.
    // Only the 17-byte clock frame has a pause before it.
    const std::vector<std::pair<Op, os::DWORD>> expected{
        {Op::Sleep, 1},    {Op::WriteFile, 17}, {Op::Sleep, 2},
        {Op::ReadFile, 3}, {Op::Sleep, 2},      {Op::WriteFile, 3},
        {Op::Sleep, 1},    {Op::ReadFile, 3},   {Op::ReadFile, 12}};
    EXPECT_EQ(steps, expected);
}

// Each half byte is added to '0' with no step to letters, so 0xA becomes ':', 0xB ';' and 0xF '?'.
// The empty first reply leaves the clock frame unanswered, which does not stop the query.
TEST_F(DeviceOps, StatusNibblesAboveNine) {
    Answer({Bytes{}, ReplyFrame(8, {0xAB, 0xF0, 0x9A, 0x00, 0xFF})});
    char status[11] = "ZZZZZZZZZZ";
    EXPECT_EQ(GetDevVersion(status), 0);
    EXPECT_STREQ(status, ":;?09:00??");
}

// rf_get_status refuses a zero-filled buffer as well as a null one, so callers must put some text
// in it first.
TEST_F(DeviceOps, StatusBufferTest) {
    char zeros[11] = {};
    EXPECT_EQ(rf_get_status(handle, zeros), CORVEX_BAD_BUFFER);
    EXPECT_TRUE(fake().Calls().empty());  // not even the clock frame
    EXPECT_EQ(rf_get_status(handle, nullptr), CORVEX_BAD_BUFFER);
    EXPECT_EQ(GetDevVersion(nullptr), CORVEX_BAD_BUFFER);
    EXPECT_TRUE(fake().Calls().empty());

    // GetDevVersion makes no content test.
    Answer({Bytes{}, ReplyFrame(8, {1, 2, 3, 4, 5})});
    EXPECT_EQ(GetDevVersion(zeros), 0);
    EXPECT_STREQ(zeros, "0102030405");
}

struct StatusFailure {
    const char* what;
    Bytes reply;
    std::size_t resyncs;
};

class StatusFailures : public DeviceOps, public ::testing::WithParamInterface<StatusFailure> {};

// The clock step gets its normal answer, so the result and the resyncs counted come from the
// status reply alone.
TEST_P(StatusFailures, LeaveTheTextAlone) {
    const StatusFailure& c = GetParam();
    Answer({Bytes{0x10, 0x03, 0x09}, c.reply});
    char status[11] = "ZZZZZZZZZZ";
    EXPECT_EQ(rf_get_status(handle, status), -1) << c.what;
    EXPECT_EQ(Resyncs(), c.resyncs) << c.what;
    EXPECT_STREQ(status, "ZZZZZZZZZZ") << c.what;
}

// The first two replies are well formed with correct check digits, and are refused for their kind
// or data count at the cost of one resync. Silence fails the read itself and costs two.
INSTANTIATE_TEST_SUITE_P(
    Rows, StatusFailures,
    ::testing::Values(StatusFailure{"kind 9", ReplyFrame(9, {1, 2, 3, 4, 5}), 1},
                      StatusFailure{"four data bytes", ReplyFrame(8, {1, 2, 3, 4}), 1},
                      StatusFailure{"silence", Bytes{}, 2}),
    [](const auto& param) { return "row" + std::to_string(param.index); });

TEST_F(DeviceOps, FailedClockStepDoesNotDecide) {
    // A failed write does not set off the responder, so the only queued reply is still there for
    // the status frame.
    fake().ScriptWrite({WriteOutcome::Kind::kFail});  // the clock frame
    Answer({ReplyFrame(8, {0x20, 0x03, 0x10, 0x09, 0x01})});
    char status[11] = "ZZZZZZZZZZ";
    EXPECT_EQ(rf_get_status(handle, status), 0);
    EXPECT_STREQ(status, "2003100901");
    EXPECT_EQ(Frames(),
              std::vector<Bytes>{kStatusFrame});  // the failed write never reached the line
    EXPECT_EQ(fake().Count(Op::WriteFile), 2u);
}

}  // namespace
}  // namespace corvex_test
