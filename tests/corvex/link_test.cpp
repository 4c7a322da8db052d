// SPDX-License-Identifier: MIT
// The serial link: opening, settings, the two I/O primitives and the resync.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "corvex/link.h"
#include "corvex/port_context.h"
#include "include/corvex.h"
#include "platform/fake/fake_os.h"
#include "tests/corvex/corvex_fixture.h"

namespace corvex_test {
namespace {

using rfenc::corvex::gPortContext;
using rfenc::corvex::PortRead;
using rfenc::corvex::PortResync;
using rfenc::corvex::PortWrite;
using rfenc::fake::ReadOutcome;
using rfenc::fake::WriteOutcome;

// Runs the exported open and close calls and the internal PortRead, PortWrite and PortResync
// against a fake operating system that logs calls, so the tests can assert their order and
// arguments. Lifecycle resets the fake before a test and calls rf_exit(0) after it, because the
// open link lives in the shared gPortContext and a link left open would make the next rf_init
// refuse. The parameterised opening suites build on it. The I/O tests start from the OpenLink
// fixture instead: they script how the next read or write ends, call the primitive, then check its
// result and the logged calls.
class Lifecycle : public ::testing::Test {
  protected:
    void SetUp() override { fake().Reset(); }
    void TearDown() override { rf_exit(0); }
    static FakeOs& fake() { return FakeOs::Get(); }
};

struct PortIndexCase {
    std::int32_t index;
    std::string name;  // empty: no port
};

class PortTable : public Lifecycle, public ::testing::WithParamInterface<PortIndexCase> {};

// An index without a port still reaches CreateFileA, with an empty name, so exactly one open is
// expected in both kinds of case.
TEST_P(PortTable, IndexSelectsTheDeviceName) {
    const PortIndexCase& c = GetParam();
    const ReaderHandle h = rf_init(c.index, 9600);
    const auto opens = fake().CallsOf(Op::CreateFileA);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].name, c.name);
    EXPECT_EQ(opens[0].a, os::kGenericRead | os::kGenericWrite);
    EXPECT_EQ(opens[0].b, 0u);  // not shared
    EXPECT_EQ(opens[0].c, os::kOpenExisting);
    EXPECT_EQ(opens[0].d, os::kFileFlagOverlapped | os::kFileAttributeNormal);
    if (c.name.empty()) {
        // The event is created before the port, so a failed open has one handle to give back; the
        // returned 0 then acts as a closed link in later calls.
        EXPECT_EQ(h, 0);
        EXPECT_EQ(fake().OpenHandleCount(), 0u);  // the event was closed again
        EXPECT_EQ(rf_halt(h), CORVEX_LINK_CLOSED);
    } else {
        EXPECT_EQ(h, reinterpret_cast<ReaderHandle>(fake().LastPort()));
    }
}

// The cases sit on both sides of the range: 0 and 9 are its ends, 10 and -1 lie just outside, and
// INT32_MIN catches arithmetic on the index before it is checked.
INSTANTIATE_TEST_SUITE_P(Indexes, PortTable,
                         ::testing::Values(PortIndexCase{0, "COM1:"}, PortIndexCase{4, "COM5:"},
                                           PortIndexCase{9, "COM10:"}, PortIndexCase{10, ""},
                                           PortIndexCase{-1, ""}, PortIndexCase{INT32_MIN, ""}));

TEST_F(Lifecycle, HandleKeepsAllItsBits) {
    const ReaderHandle h = rf_init(0, 57600);
    EXPECT_EQ(h, reinterpret_cast<ReaderHandle>(fake().LastPort()));
    if (sizeof(void*) == 8) {
        // This makes the equality above meaningful: if the fake handed out small values, a handle
        // cut to 32 bits would compare equal too.
        EXPECT_GT(static_cast<std::uint64_t>(h), 0xFFFFFFFFull);  // not cut to 32 bits
    }
}

TEST_F(Lifecycle, OpenSequenceAndSettings) {
    ASSERT_NE(rf_init(2, 9600), 0);
    std::vector<Op> ops;
    for (const auto& call : fake().Calls()) {
        ops.push_back(call.op);
    }
    // The whole list is compared, so an added, missing or moved call fails. The event precedes the
    // port, and the driver's current settings are fetched before the new ones are set.
    EXPECT_EQ(ops, (std::vector<Op>{Op::CreateEventA, Op::CreateFileA, Op::SetupComm, Op::PurgeComm,
                                    Op::SetCommTimeouts, Op::GetCommState, Op::SetCommState}));
    const auto event = fake().CallsOf(Op::CreateEventA)[0];
    EXPECT_EQ(event.a, 1u);  // manual reset
    EXPECT_EQ(event.b, 0u);  // not signalled
    EXPECT_EQ(event.name, "");
    // The event must be the one stored in the shared overlapped record, since that record is what
    // reads and writes complete through.
    EXPECT_EQ(gPortContext.overlapped.hEvent, event.handle);
    const auto setup = fake().CallsOf(Op::SetupComm)[0];
    EXPECT_EQ(setup.a, 1024u);
    EXPECT_EQ(setup.b, 1024u);
    // 15 is 1 + 2 + 4 + 8, the four Win32 purge flags together: pending reads and writes are
    // aborted and both queues emptied.
    EXPECT_EQ(fake().CallsOf(Op::PurgeComm)[0].a, 15u);
    const os::COMMTIMEOUTS t = fake().PortTimeouts(fake().LastPort());
    // Windows allows a read of n bytes 20 * n + 100 ms in total, so 3 bytes get 160 ms; a gap of
    // more than 20 ms between two bytes ends the read earlier.
    EXPECT_EQ(t.ReadIntervalTimeout, 20u);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 20u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 100u);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 20u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 100u);
}

TEST_F(Lifecycle, SecondInitRefusedAndExitReopens) {
    const ReaderHandle first = rf_init(0, 57600);
    ASSERT_NE(first, 0);
    // The log is emptied here so that the next check covers the refused call alone.
    fake().ClearCalls();
    EXPECT_EQ(rf_init(1, 57600), CORVEX_ALREADY_OPEN);
    EXPECT_TRUE(fake().Calls().empty());
    // A refused second open must leave the first link in place, or its port could no longer be
    // closed.
    EXPECT_EQ(gPortContext.port, reinterpret_cast<os::Handle>(first));

    EXPECT_EQ(rf_exit(first), 0);
    const auto closes = fake().CallsOf(Op::CloseHandle);
    // Two closes belong to one link: its event and its port.
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(fake().CallsOf(Op::PurgeComm).at(0).a, 15u);
    EXPECT_EQ(fake().OpenHandleCount(), 0u);
    EXPECT_EQ(gPortContext.port, nullptr);
    EXPECT_EQ(gPortContext.isOpen, 0);

    fake().ClearCalls();
    EXPECT_EQ(rf_exit(first), 0);  // closed: nothing happens
    EXPECT_TRUE(fake().Calls().empty());
    EXPECT_NE(rf_init(0, 57600), 0);
}

// The failure strikes after the event exists but before any setting is made, so one close and no
// SetupComm are expected.
TEST_F(Lifecycle, MissingPortClosesTheEvent) {
    fake().FailNextCreateFile();
    EXPECT_EQ(rf_init(0, 57600), 0);
    EXPECT_EQ(fake().Count(Op::CloseHandle), 1u);
    EXPECT_EQ(fake().Count(Op::SetupComm), 0u);
    EXPECT_EQ(fake().OpenHandleCount(), 0u);
    EXPECT_EQ(gPortContext.isOpen, 0);
}

// Here both event and port are already open when the last step fails, so both must be closed and
// isOpen must stay 0; otherwise a retry would be refused as already open.
TEST_F(Lifecycle, RefusedSettingsCloseEventAndPort) {
    fake().FailNextSetCommState();
    EXPECT_EQ(rf_init(0, 57600), 0);
    EXPECT_EQ(fake().Count(Op::CloseHandle), 2u);
    EXPECT_EQ(fake().OpenHandleCount(), 0u);
    EXPECT_EQ(gPortContext.isOpen, 0);
    EXPECT_NE(rf_init(0, 57600), 0);  // and the next attempt can open it
}

// The parameter is the DCB flag word the driver reports before rf_init changes it.
class LineSettings : public Lifecycle, public ::testing::WithParamInterface<os::DWORD> {};

TEST_P(LineSettings, DcbSetWhateverTheDriverReported) {
    os::DCB initial{};
    initial.DCBlength = 28;
    initial.BaudRate = 1200;
    os::SetDcbFlagsWord(initial, GetParam());
    // The reserved fields get recognisable values, to prove further down that they are carried
    // over and not zeroed.
    initial.wReserved = 0x1234;
    initial.wReserved1 = 0x5678;
    initial.Parity = os::kOddParity;
    fake().SetInitialDcb(initial);
    ASSERT_NE(rf_init(0, 9600), 0);

    const auto set = fake().CallsOf(Op::SetCommState);
    ASSERT_EQ(set.size(), 1u);
    const os::DCB& dcb = set[0].dcb;
    EXPECT_EQ(dcb.DCBlength, 28u);
    // rf_init was asked for 9600, yet the line is set to 57600: the baud argument does not decide
    // the speed.
    EXPECT_EQ(dcb.BaudRate, 57600u);
    // 0x4483 has bits 0, 1, 7, 10 and 14 set: binary mode, parity checking, continued sending
    // after XOFF, error character replacement and abort on error. The other bits of the low
    // fifteen must be cleared.
    EXPECT_EQ(os::DcbFlagsWord(dcb) & 0x7FFFu, 0x4483u);
    // Bits 15 and up are reserved and must come through as reported: 0xA5A5B37C keeps 0xA5A58000
    // and ends as 0xA5A5C483.
    EXPECT_EQ(os::DcbFlagsWord(dcb) & ~0x7FFFu, GetParam() & ~0x7FFFu);
    EXPECT_EQ(dcb.fErrorChar, 1u);
    EXPECT_EQ(dcb.fAbortOnError, 1u);
    EXPECT_EQ(dcb.fDtrControl, 0u);
    EXPECT_EQ(dcb.fRtsControl, 0u);
    EXPECT_EQ(dcb.wReserved, 0x1234);
    EXPECT_EQ(dcb.wReserved1, 0x5678);
    EXPECT_EQ(dcb.XonLim, 100);
    EXPECT_EQ(dcb.XoffLim, 100);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, os::kEvenParity);
    EXPECT_EQ(dcb.StopBits, os::kOneStopBit);
    EXPECT_EQ(dcb.XonChar, 0x11);
    EXPECT_EQ(dcb.XoffChar, 0x13);
    EXPECT_EQ(dcb.ErrorChar, 0x4D);
    EXPECT_EQ(dcb.EofChar, 0x13);
    EXPECT_EQ(dcb.EvtChar, 0x00);
}

// All zeros shows that bits get set, all ones that they get cleared, and the mixed word needs both
// in one pass.
INSTANTIATE_TEST_SUITE_P(FlagWords, LineSettings,
                         ::testing::Values(0x00000000u, 0xFFFFFFFFu, 0xA5A5B37Cu));

// ---- PortRead ----

struct ReadCase {
    const char* what;
    os::DWORD count;
    Bytes arriving;
    ReadOutcome outcome;
    // The error bits that the scripted ClearCommError reports.
    os::DWORD errorWord;
    std::int32_t expect;
    // How many ClearCommError calls the read may make; this tells apart paths that return similar
    // results.
    std::size_t clearCommErrors;
};

class PortReadResults : public OpenLink, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(PortReadResults, ResultFollowsTheTable) {
    const ReadCase& c = GetParam();
    fake().Deliver(c.arriving);
    fake().ScriptRead(c.outcome);
    fake().ScriptCommError(c.errorWord);
    std::array<std::uint8_t, 8> buffer{};
    EXPECT_EQ(PortRead(port, buffer.data(), c.count), c.expect) << c.what;
    EXPECT_EQ(fake().Count(Op::ClearCommError), c.clearCommErrors) << c.what;
}

// The four ways a scripted read can go: the fake's default, completion inside ReadFile, failure of
// ReadFile itself, and failure later while waiting for the result.
constexpr ReadOutcome kNatural{};
constexpr ReadOutcome kAtOnce{ReadOutcome::Kind::kCompleteAtOnce};
constexpr ReadOutcome kFails{ReadOutcome::Kind::kFail, os::kErrorGenFailure};
constexpr ReadOutcome kFailsOnWait{ReadOutcome::Kind::kFailOnWait, os::kErrorGenFailure};

// A read finished at once returns its byte count unchecked: 2 of 3 bytes gives 2 despite a frame
// error. A read that was waited for gives 0 when short. When complete, it consults the error word,
// where exactly one listed bit gives -1 to -7 and anything else gives the count.
INSTANTIATE_TEST_SUITE_P(
    Rows, PortReadResults,
    ::testing::Values(
        ReadCase{"at once, short, no error check", 3, {1, 2}, kAtOnce, os::kCeFrame, 2, 0},
        ReadCase{"ReadFile fails", 3, {1, 2, 3}, kFails, 0, -1, 1},
        ReadCase{"wait fails", 3, {1, 2, 3}, kFailsOnWait, 0, -1, 1},
        ReadCase{"short read", 3, {1, 2}, kNatural, 0, 0, 0},
        ReadCase{"complete, no error", 3, {1, 2, 3}, kNatural, 0, 3, 1},
        ReadCase{"break", 3, {1, 2, 3}, kNatural, os::kCeBreak, -1, 1},
        ReadCase{"frame", 3, {1, 2, 3}, kNatural, os::kCeFrame, -2, 1},
        ReadCase{"i/o", 3, {1, 2, 3}, kNatural, os::kCeIoe, -3, 1},
        ReadCase{"mode", 3, {1, 2, 3}, kNatural, os::kCeMode, -4, 1},
        ReadCase{"overrun", 3, {1, 2, 3}, kNatural, os::kCeOverrun, -5, 1},
        ReadCase{"rx over", 3, {1, 2, 3}, kNatural, os::kCeRxOver, -6, 1},
        ReadCase{"parity", 3, {1, 2, 3}, kNatural, os::kCeRxParity, -7, 1},
        ReadCase{
            "two bits: no error", 3, {1, 2, 3}, kNatural, os::kCeFrame | os::kCeRxParity, 3, 1},
        ReadCase{"unlisted bit: no error", 3, {1, 2, 3}, kNatural, 0x0100, 3, 1}),
    [](const auto& param) { return "row" + std::to_string(param.index); });

TEST_F(OpenLink, ReadOfNothingTouchesNothing) {
    std::array<std::uint8_t, 1> buffer{};
    EXPECT_EQ(PortRead(port, buffer.data(), 0), 0);
    EXPECT_TRUE(fake().Calls().empty());
}

TEST_F(OpenLink, ReadWaitsOnTheSharedRecord) {
    fake().Deliver(Bytes{7, 8, 9});
    std::array<std::uint8_t, 3> buffer{};
    EXPECT_EQ(PortRead(port, buffer.data(), 3), 3);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 3>{7, 8, 9}));
    const auto waits = fake().CallsOf(Op::GetOverlappedResult);
    ASSERT_EQ(waits.size(), 1u);
    // The argument 1 makes GetOverlappedResult block until the read ends, so a single call is
    // enough; writes pass 0 and poll.
    EXPECT_EQ(waits[0].a, 1u);  // waits for completion
}

// ---- PortWrite ----

TEST_F(OpenLink, LongWritesPauseFirst) {
    const Bytes eleven(11, 0x30);
    // 10 and 11 sit on either side of the limit: ten bytes go straight out, while eleven wait 1 ms
    // first.
    for (os::DWORD count : {10u, 11u}) {
        fake().ClearCalls();
        EXPECT_EQ(PortWrite(port, eleven.data(), count), 1);
        const auto& calls = fake().Calls();
        ASSERT_FALSE(calls.empty());
        if (count > 10) {
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[0].op, Op::Sleep);
            EXPECT_EQ(calls[0].a, 1u);
            EXPECT_EQ(calls[1].op, Op::WriteFile);
        } else {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].op, Op::WriteFile);
        }
    }
}

TEST_F(OpenLink, RefusedWriteClearsTheErrorWord) {
    fake().ScriptWrite({WriteOutcome::Kind::kFail});
    const Bytes frame{0x10, 0x03, 0x87};
    EXPECT_EQ(PortWrite(port, frame.data(), 3), 0);
    EXPECT_EQ(fake().Count(Op::ClearCommError), 1u);
    // A write refused for good never became pending, so there is no result to poll for.
    EXPECT_EQ(fake().Count(Op::GetOverlappedResult), 0u);
}

TEST_F(OpenLink, PendingWriteIsPolledUntilDone) {
    // The script leaves the write pending for three polls, then completes it with 3 bytes: four
    // polls with three 2 ms sleeps between them.
    fake().ScriptWrite({WriteOutcome::Kind::kPending, 0, 3, 3});
    const Bytes frame{0x10, 0x03, 0x87};
    EXPECT_EQ(PortWrite(port, frame.data(), 3), 1);
    EXPECT_EQ(fake().Count(Op::GetOverlappedResult), 4u);
    const auto sleeps = fake().CallsOf(Op::Sleep);
    ASSERT_EQ(sleeps.size(), 3u);
    for (const auto& s : sleeps) {
        EXPECT_EQ(s.a, 2u);
    }
    for (const auto& poll : fake().CallsOf(Op::GetOverlappedResult)) {
        EXPECT_EQ(poll.a, 0u);  // polled, never waited for
    }
}

TEST_F(OpenLink, PendingWriteEndingShortFailsWithoutClearing) {
    // After one pending poll the write ends with 2 of 3 bytes. The short count alone makes it
    // fail, and the error word is left as it is.
    fake().ScriptWrite({WriteOutcome::Kind::kPending, 0, 1, 2});
    const Bytes frame{0x10, 0x03, 0x87};
    EXPECT_EQ(PortWrite(port, frame.data(), 3), 0);
    EXPECT_EQ(fake().Count(Op::ClearCommError), 0u);
}

TEST_F(OpenLink, StuckWriteGivenUpAfter51Polls) {
    // A thousand pending polls is far beyond the limit, so the write can end only by being given
    // up.
    fake().ScriptWrite({WriteOutcome::Kind::kPending, 0, 1000, 3});
    const Bytes frame{0x10, 0x03, 0x87};
    EXPECT_EQ(PortWrite(port, frame.data(), 3), 0);
    EXPECT_EQ(fake().Count(Op::GetOverlappedResult), 51u);
    const auto sleeps = fake().CallsOf(Op::Sleep);
    ASSERT_EQ(sleeps.size(), 51u);
    // Polls 1 to 50 are each followed by 2 ms and the 51st by the final 10 ms, so a stuck write
    // sleeps for 110 ms in all.
    for (std::size_t i = 0; i < 50; ++i) {
        EXPECT_EQ(sleeps[i].a, 2u);
    }
    EXPECT_EQ(sleeps[50].a, 10u);
    const auto beeps = fake().CallsOf(Op::MessageBeep);
    ASSERT_EQ(beeps.size(), 1u);
    // 0xFFFFFFFF is the value for which MessageBeep plays a simple beep.
    EXPECT_EQ(beeps[0].a, 0xFFFFFFFFu);
    EXPECT_EQ(fake().Count(Op::ClearCommError), 1u);
    // The order at the end: clear, beep, pause.
    const auto& calls = fake().Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 3].op, Op::ClearCommError);
    EXPECT_EQ(calls[calls.size() - 2].op, Op::MessageBeep);
    EXPECT_EQ(calls[calls.size() - 1].op, Op::Sleep);
}

// The pause comes first so that bytes still on their way arrive before the purge and are discarded
// with the rest; purging earlier would leave them for the next reply.
TEST_F(OpenLink, ResyncPausesClearsAndPurges) {
    PortResync();
    const auto& calls = fake().Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].op, Op::SleepEx);
    EXPECT_EQ(calls[0].a, 50u);
    EXPECT_EQ(calls[0].b, 0u);
    EXPECT_EQ(calls[1].op, Op::ClearCommError);
    EXPECT_EQ(calls[1].handle, port);
    EXPECT_EQ(calls[2].op, Op::PurgeComm);
    EXPECT_EQ(calls[2].a, 15u);
}

}  // namespace
}  // namespace corvex_test
