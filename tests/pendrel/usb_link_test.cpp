// SPDX-License-Identifier: MIT
// rf_init's search for the encoder, UsbTransact's time-outs and results, and rf_exit.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "include/pendrel.h"
#include "pendrel/usb_link.h"
#include "tests/pendrel/fake_driver.h"

namespace rfenc::pendrel::test {
namespace {

// The tests share one scripted driver through Fake(). Resetting it before each test keeps
// statuses, listed serials and recorded calls from leaking into the next.
class UsbLinkTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetFakeDriver(); }
};

// One search: what the driver lists and refuses, which device wins (-1: none), which devices
// get opened and closed.
struct SearchCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char* name;
    std::vector<std::string> listed;
    // This map and the two after it are keyed by serial. A serial without an entry is accepted at
    // that step.
    std::map<std::string, FT_STATUS> openStatus;
    std::map<std::string, FT_STATUS> baudStatus;
    std::map<std::string, FT_STATUS> characteristicsStatus;
    // An index into listed, from which the expected handle is computed.
    int winner;
    std::vector<std::string> opened;
    // Indexes into listed, in the order of the closes. Only devices that opened and then refused a
    // setting belong here: a failed open leaves no handle to close, and the winner stays open.
    std::vector<int> closed;
};

class RfInitSearch : public UsbLinkTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(RfInitSearch, ReturnsTheFirstCandidateThatOpensAndConfigures) {
    const SearchCase& c = GetParam();
    FakeDriver& fake = Fake();
    fake.listed = c.listed;
    fake.openStatus = c.openStatus;
    fake.baudStatus = c.baudStatus;
    fake.characteristicsStatus = c.characteristicsStatus;

    // The expected results do not depend on these two arguments; another test passes 0, 0 and
    // still finds the line set to 57600 baud.
    const ReaderHandle reader = rf_init(7, 9600);

    EXPECT_EQ(reader, c.winner < 0 ? 0 : FakeDriver::ReaderOf(static_cast<std::size_t>(c.winner)));
    std::vector<std::string> opened;
    // Collected in call order, so the comparison also proves that candidates are tried in the
    // order listed and that none is tried after the winner.
    for (const Call& call : fake.CallsOf(Op::Open)) {
        opened.push_back(call.serial);
        EXPECT_EQ(call.a, FT_OPEN_BY_SERIAL_NUMBER);
    }
    EXPECT_EQ(opened, c.opened);
    std::vector<int> closed;
    for (const Call& call : fake.CallsOf(Op::Close)) {
        // Turns each closed handle back into its place in the list, the form in which the case
        // states it.
        for (std::size_t i = 0; i < c.listed.size(); ++i) {
            if (call.handle == FakeDriver::HandleOf(i)) {
                closed.push_back(static_cast<int>(i));
            }
        }
    }
    EXPECT_EQ(closed, c.closed);
    // Nothing is read or written while searching.
    EXPECT_TRUE(fake.CallsOf(Op::Write).empty());
    EXPECT_TRUE(fake.CallsOf(Op::Read).empty());
}

// An empty map: the driver refuses nothing at that step.
const std::map<std::string, FT_STATUS> kNone;

// A candidate needs a capital Q directly followed by 9, at any place in its serial. With A1, XQ9A
// and Q9B the winner is index 1, and Q9B is never opened. Where all three candidates refuse, Q9A
// fails to open while Q9B and Q9C fail a setting, so the closes are 1 and 2 but not 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, RfInitSearch,
    ::testing::Values(SearchCase{"FirstOfTwoCandidatesWins",
                                 {"A1", "XQ9A", "Q9B"},
                                 kNone,
                                 kNone,
                                 kNone,
                                 1,
                                 {"XQ9A"},
                                 {}},
                      SearchCase{"MatchAnywhereInTheString",
                                 {"ABCDEFGHIJKLMQ9"},
                                 kNone,
                                 kNone,
                                 kNone,
                                 0,
                                 {"ABCDEFGHIJKLMQ9"},
                                 {}},
                      SearchCase{"OpenFailureSkippedWithoutClose",
                                 {"Q9A", "Q9B"},
                                 {{"Q9A", FT_DEVICE_NOT_OPENED}},
                                 kNone,
                                 kNone,
                                 1,
                                 {"Q9A", "Q9B"},
                                 {}},
                      SearchCase{"BaudFailureClosedAndSearchGoesOn",
                                 {"Q9A", "Q9B"},
                                 kNone,
                                 {{"Q9A", FT_IO_ERROR}},
                                 kNone,
                                 1,
                                 {"Q9A", "Q9B"},
                                 {0}},
                      SearchCase{"CharacteristicsFailureClosedAndSearchGoesOn",
                                 {"Q9A", "Q9B"},
                                 kNone,
                                 kNone,
                                 {{"Q9A", FT_IO_ERROR}},
                                 1,
                                 {"Q9A", "Q9B"},
                                 {0}},
                      SearchCase{"EveryCandidateRefusesGivesZero",
                                 {"Q9A", "Q9B", "Q9C"},
                                 {{"Q9A", FT_DEVICE_NOT_FOUND}},
                                 {{"Q9B", FT_IO_ERROR}},
                                 {{"Q9C", FT_IO_ERROR}},
                                 -1,
                                 {"Q9A", "Q9B", "Q9C"},
                                 {1, 2}},
                      SearchCase{"LowerCaseOrSplitMatchIsNoCandidate",
                                 {"q9", "Q 9", "9Q", "Qx9", "Q"},
                                 kNone,
                                 kNone,
                                 kNone,
                                 -1,
                                 {},
                                 {}},
                      SearchCase{"EmptyListGivesZero", {}, kNone, kNone, kNone, -1, {}, {}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(UsbLinkTest, SetsTheEncoderLineOnTheOpenedHandle) {
    Fake().listed = {"Q9"};
    ASSERT_EQ(rf_init(0, 0), FakeDriver::ReaderOf(0));

    const auto list = Fake().CallsOf(Op::List);
    ASSERT_EQ(list.size(), 1u);
    // The list is asked for serial numbers, the same key by which the devices are then opened.
    EXPECT_EQ(list[0].a, FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER);
    const auto baud = Fake().CallsOf(Op::SetBaudRate);
    ASSERT_EQ(baud.size(), 1u);
    EXPECT_EQ(baud[0].handle, FakeDriver::HandleOf(0));
    EXPECT_EQ(baud[0].a, 57600u);
    const auto line = Fake().CallsOf(Op::SetCharacteristics);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].handle, FakeDriver::HandleOf(0));
    // Eight data bits, then the D2XX codes for one stop bit (0) and space parity (4).
    EXPECT_EQ(std::vector<std::uint32_t>({line[0].a, line[0].b, line[0].c}),
              std::vector<std::uint32_t>({8, 0, 4}));
}

// The chip's latency timer after the line settings: shortened to 1 ms where the driver can, to
// 2 ms where it takes no less, and a driver that lacks the operation or refuses it changes nothing
// else about rf_init.
struct LatencyCase {
    const char* name;
    bool hasSet;
    bool hasGet;
    std::uint8_t current;
    FT_STATUS getStatus;
    FT_STATUS setStatus;
    std::uint8_t minAccepted;  // the shortest timer the driver takes
    bool expectGet;
    std::vector<std::uint32_t> expectSets;  // the values set, in order
    std::uint8_t timerAfter;
};

class RfInitLatencyTimer : public UsbLinkTest, public ::testing::WithParamInterface<LatencyCase> {};

TEST_P(RfInitLatencyTimer, ShortensTheTimerRightAfterTheLineSettingsWhenItCan) {
    const LatencyCase& c = GetParam();
    FakeDriver& fake = Fake();
    fake.listed = {"Q9"};
    fake.hasSetLatencyTimer = c.hasSet;
    fake.hasGetLatencyTimer = c.hasGet;
    fake.latencyMs = c.current;
    fake.getLatencyStatus = c.getStatus;
    fake.setLatencyStatus = c.setStatus;
    fake.minLatencyMs = c.minAccepted;

    ASSERT_EQ(rf_init(0, 0), FakeDriver::ReaderOf(0));

    std::vector<Op> expected{Op::List, Op::Open, Op::SetBaudRate, Op::SetCharacteristics};
    if (c.expectGet) {
        expected.push_back(Op::GetLatencyTimer);
    }
    expected.insert(expected.end(), c.expectSets.size(), Op::SetLatencyTimer);
    expected.push_back(Op::Purge);  // the receive queue emptied before the first request
    EXPECT_EQ(fake.Ops(), expected);
    std::vector<std::uint32_t> sets;
    for (const Call& call : fake.CallsOf(Op::SetLatencyTimer)) {
        EXPECT_EQ(call.handle, FakeDriver::HandleOf(0));
        sets.push_back(call.a);
    }
    EXPECT_EQ(sets, c.expectSets);
    EXPECT_EQ(fake.latencyMs, c.timerAfter);

    // The link works as it always did, whatever the timer did.
    fake.calls.clear();
    fake.replyBytes = {0x00};
    std::array<std::uint8_t, 1> reply{0xAA};
    EXPECT_EQ(UsbTransact(FakeDriver::ReaderOf(0), std::array<std::uint8_t, 5>{}, reply),
              kTransactOk);
    EXPECT_EQ(reply[0], 0x00);
    EXPECT_TRUE(fake.CallsOf(Op::Close).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RfInitLatencyTimer,
    ::testing::Values(
        LatencyCase{"DefaultTimerIsShortened", true, true, 16, FT_OK, FT_OK, 1, true, {1}, 1},
        LatencyCase{"ADriverOfTwoAndMoreGetsTwo", true, true, 16, FT_OK, FT_OK, 2, true, {1, 2}, 2},
        LatencyCase{"DriverLacksBoth", false, false, 16, FT_OK, FT_OK, 1, false, {}, 16},
        LatencyCase{"DriverLacksOnlyTheGet", true, false, 16, FT_OK, FT_OK, 1, false, {1}, 1},
        LatencyCase{"DriverRefusesTheSet", true, true, 16, FT_OK, FT_IO_ERROR, 1, true, {1, 2}, 16},
        LatencyCase{"DriverRefusesTheGet", true, true, 16, FT_IO_ERROR, FT_OK, 1, true, {1}, 1},
        LatencyCase{"TwoKeptWhereOneIsRefused", true, true, 2, FT_OK, FT_OK, 2, true, {1}, 2},
        LatencyCase{"TwoShortenedWhereOneIsTaken", true, true, 2, FT_OK, FT_OK, 1, true, {1}, 1},
        LatencyCase{"OneMillisecondKept", true, true, 1, FT_OK, FT_OK, 1, true, {}, 1},
        LatencyCase{"ThreeMillisecondsShortened", true, true, 3, FT_OK, FT_OK, 1, true, {1}, 1},
        LatencyCase{"ZeroReportedIsNotTrusted", true, true, 0, FT_OK, FT_OK, 1, true, {1}, 1}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Q9A opens but refuses its baud rate. Just one get and one set, both on Q9B, show that the timer
// is left alone until a device has accepted its line settings.
TEST_F(UsbLinkTest, ACandidateThatRefusesItsLineNeverHasItsTimerTouched) {
    Fake().listed = {"Q9A", "Q9B"};
    Fake().baudStatus = {{"Q9A", FT_IO_ERROR}};
    ASSERT_EQ(rf_init(0, 0), FakeDriver::ReaderOf(1));
    for (Op op : {Op::GetLatencyTimer, Op::SetLatencyTimer}) {
        const auto calls = Fake().CallsOf(op);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].handle, FakeDriver::HandleOf(1));
    }
}

// A matching serial is listed on purpose: the zero must come from the failed list call and not
// from a lack of candidates.
TEST_F(UsbLinkTest, FailedListGivesZeroAndOpensNothing) {
    Fake().listed = {"Q9"};
    Fake().listStatus = FT_IO_ERROR;
    EXPECT_EQ(rf_init(0, 0), 0);
    // The search stops at the list call, with no attempt to open anything.
    EXPECT_EQ(Fake().Ops(), std::vector<Op>{Op::List});
}

TEST_F(UsbLinkTest, ExaminesOnlyTheFirst255Entries) {
    // 300 devices reported, only 255 buffers to hold them: the last buffer's device is still
    // found, nothing past it is touched.
    std::vector<std::string> listed;
    for (int i = 0; i < 300; ++i) {
        listed.push_back("DEV" + std::to_string(i));
    }
    // Index 254 is the 255th and last entry that may be examined; index 255 is the first one
    // beyond.
    listed[254] = "LASTQ9";
    listed[255] = "BEYONDQ9";
    Fake().listed = listed;
    // Makes the driver report the count given next, whatever number of entries it could write.
    Fake().reportCount = true;
    Fake().reportedCount = 300;
    EXPECT_EQ(rf_init(0, 0), FakeDriver::ReaderOf(254));

    // The first search recorded an open, which would spoil the check below. With the match at 254
    // gone, BEYONDQ9 is the only match left, and it must stay unseen.
    Fake().calls.clear();
    Fake().listed[254] = "LAST";
    EXPECT_EQ(rf_init(0, 0), 0);
    EXPECT_TRUE(Fake().CallsOf(Op::Open).empty());
}

// The driver reports five devices but lists one. The other four entries were not filled by this
// call, so they must count as no match, whatever an earlier search found.
TEST_F(UsbLinkTest, CountAboveWhatWasWrittenFindsNoStaleEntries) {
    Fake().listed = {"A"};
    Fake().reportCount = true;
    Fake().reportedCount = 5;
    EXPECT_EQ(rf_init(0, 0), 0);
    EXPECT_TRUE(Fake().CallsOf(Op::Open).empty());
}

// An exchange without a driver must report a write failure, the same result as a refused write, so
// callers need no extra case. rf_exit still gives 0.
TEST_F(UsbLinkTest, NoDriverGivesZeroAndEveryExchangeFailsAtTheWrite) {
    Fake().bound = false;
    EXPECT_EQ(rf_init(0, 0), 0);
    std::array<std::uint8_t, 2> reply{};
    EXPECT_EQ(UsbTransact(FakeDriver::ReaderOf(0), std::array<std::uint8_t, 5>{}, reply),
              kTransactWriteFailed);
    EXPECT_EQ(rf_exit(FakeDriver::ReaderOf(0)), 0);
}

// UsbTransact: time-outs before the write (read 1000, write n + 1000) and before the read
// (read m + 1000, write 0), each on the full handle.
struct TransactCase {
    // In bytes. It sets the write time-out, and replyLength sets the read time-out.
    std::size_t requestLength;
    std::size_t replyLength;
};

class UsbTransactTimeouts : public UsbLinkTest,
                            public ::testing::WithParamInterface<TransactCase> {};

// The handle is used without a call to rf_init: UsbTransact works on the value it is given.
TEST_P(UsbTransactTimeouts, SetsEachStepsTimeOutBeforeIt) {
    const auto [n, m] = GetParam();
    std::vector<std::uint8_t> request(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Each byte differs from the others, A0, A1, A2 and so on, so a lost or swapped byte would
        // show when the written bytes are compared.
        request[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    std::vector<std::uint8_t> reply(m);
    // Exactly as many bytes as the reply buffer holds, so nothing is left over for the queue check
    // at the end.
    Fake().replyBytes.assign(m, 0x5A);
    const ReaderHandle reader = FakeDriver::ReaderOf(3);

    EXPECT_EQ(UsbTransact(reader, request, reply), kTransactOk);

    // The receive queue is emptied first; after the reply, nothing may be left behind it.
    const auto& calls = Fake().calls;
    // The indexes into calls below rely on this exact order, so a mismatch has to stop the test
    // here.
    ASSERT_EQ(Fake().Ops(), (std::vector<Op>{Op::Purge, Op::SetTimeouts, Op::Write, Op::SetTimeouts,
                                             Op::Read, Op::QueueStatus}));
    for (const Call& call : calls) {
        EXPECT_EQ(call.handle, FakeDriver::HandleOf(3));
    }
    EXPECT_EQ(calls[0].a, FT_PURGE_RX);
    EXPECT_EQ(calls[1].a, 1000u);
    // A request of 5 bytes gets 1005 ms and one of 22 bytes gets 1022 ms.
    EXPECT_EQ(calls[1].b, n + 1000);
    EXPECT_EQ(calls[2].bytes, request);
    // The read time-out grows with the reply in the same way: a 17-byte block reply, 16 bytes and
    // their sum, gets 1017 ms.
    EXPECT_EQ(calls[3].a, m + 1000);
    EXPECT_EQ(calls[3].b, 0u);
    EXPECT_EQ(calls[4].a, m);
    EXPECT_EQ(reply, std::vector<std::uint8_t>(m, 0x5A));
}

// The four pairs vary both lengths, so a time-out computed from the wrong one would be noticed.
INSTANTIATE_TEST_SUITE_P(Lengths, UsbTransactTimeouts,
                         ::testing::Values(TransactCase{5, 1}, TransactCase{5, 17},
                                           TransactCase{14, 2}, TransactCase{22, 2}),
                         [](const auto& testInfo) {
                             return "request" + std::to_string(testInfo.param.requestLength) +
                                    "reply" + std::to_string(testInfo.param.replyLength);
                         });

// The recorded calls end at the write: no read time-out is set and no reply is awaited for a
// request that did not go out.
TEST_F(UsbLinkTest, WriteFailureGives3WithoutReading) {
    Fake().writeStatus = FT_IO_ERROR;
    std::array<std::uint8_t, 2> reply{};
    EXPECT_EQ(UsbTransact(FakeDriver::ReaderOf(0), std::array<std::uint8_t, 5>{}, reply),
              kTransactWriteFailed);
    EXPECT_EQ(Fake().Ops(), (std::vector<Op>{Op::Purge, Op::SetTimeouts, Op::Write}));
}

TEST_F(UsbLinkTest, ReadFailureOrShortReplyGives4) {
    std::array<std::uint8_t, 5> reply{};
    // Four bytes for a five-byte reply: the driver reports no error, but the count is short.
    Fake().replyBytes = {1, 2, 3, 4};
    EXPECT_EQ(UsbTransact(FakeDriver::ReaderOf(0), std::array<std::uint8_t, 5>{}, reply),
              kTransactReadFailed);

    // Now the count is complete and the status is bad. Either one alone must be enough to fail the
    // read.
    Fake().replyBytes = {1, 2, 3, 4, 5};
    Fake().readStatus = FT_IO_ERROR;
    EXPECT_EQ(UsbTransact(FakeDriver::ReaderOf(0), std::array<std::uint8_t, 5>{}, reply),
              kTransactReadFailed);
}

TEST_F(UsbLinkTest, ExitClosesTheFullHandleAndAlwaysGivesZero) {
    // The driver refuses the close, yet rf_exit must still give 0, so a caller cannot learn of the
    // refusal from its result.
    Fake().closeStatus = FT_INVALID_HANDLE;
    EXPECT_EQ(rf_exit(FakeDriver::ReaderOf(2)), 0);
    const auto closes = Fake().CallsOf(Op::Close);
    ASSERT_EQ(closes.size(), 1u);
    // The reader value must turn back into the very handle the driver knows, with no part of it
    // lost.
    EXPECT_EQ(closes[0].handle, FakeDriver::HandleOf(2));
}

}  // namespace
}  // namespace rfenc::pendrel::test
