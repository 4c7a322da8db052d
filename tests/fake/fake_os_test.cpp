// SPDX-License-Identifier: MIT
// The scripted OS layer must itself be right: every library test leans on its time-out model.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/fake/fake_os.h"

namespace {

using rfenc::fake::FakeOs;
using rfenc::fake::Op;
using rfenc::fake::ReadOutcome;
using rfenc::fake::WriteOutcome;
namespace os = rfenc::os;

// Opens COM1: afresh on the scripted OS for a test, which then scripts arrivals and outcomes,
// calls the OS functions and checks both their results and the simulated clock. Scripting has to
// come before the call it is meant for.
class FakeOsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // FakeOs is one shared object and no test closes its port, so without this reset the open
        // below would meet the previous test's port and be denied.
        fake().Reset();
        port = os::CreateFileA("COM1:", os::kGenericRead | os::kGenericWrite, 0, nullptr,
                               os::kOpenExisting, os::kFileFlagOverlapped, nullptr);
        ASSERT_NE(port, os::InvalidHandle());
    }
    static FakeOs& fake() { return FakeOs::Get(); }
    void SetTimeouts(os::DWORD interval, os::DWORD multiplier, os::DWORD constant) {
        os::COMMTIMEOUTS t{interval, multiplier, constant, 0, 0};
        os::SetCommTimeouts(port, &t);
    }
    // A synchronous read: what it returned and when it ended.
    std::vector<std::uint8_t> ReadNow(os::DWORD count) {
        std::vector<std::uint8_t> buffer(count);
        os::DWORD got = 0;
        // A time-out is no error here: the call succeeds and got tells how many bytes came, so the
        // buffer is cut to that.
        EXPECT_TRUE(os::ReadFile(port, buffer.data(), count, &got, nullptr));
        buffer.resize(got);
        return buffer;
    }
    os::Handle port = nullptr;
};

TEST_F(FakeOsTest, HandlesAreDistinctAndWideOn64Bit) {
    if (sizeof(void*) == 8) {
        // Code that keeps such a handle in a 32-bit integer loses its upper half, so the loss
        // shows up in tests.
        EXPECT_GT(reinterpret_cast<std::uintptr_t>(port), 0xFFFFFFFFull);
    }
    os::Handle event = os::CreateEventA(nullptr, 1, 0, nullptr);
    EXPECT_NE(event, port);
    EXPECT_TRUE(os::CloseHandle(event));
    EXPECT_FALSE(os::CloseHandle(event));
    EXPECT_EQ(os::GetLastError(), os::kErrorInvalidHandle);
}

TEST_F(FakeOsTest, SecondOpenOfAnOpenPortFails) {
    os::Handle second = os::CreateFileA("COM1:", 0, 0, nullptr, os::kOpenExisting, 0, nullptr);
    EXPECT_EQ(second, os::InvalidHandle());
    EXPECT_EQ(os::GetLastError(), os::kErrorAccessDenied);
}

struct ReadCase {
    const char* what;
    // The total limit is multiplier * count + constant: 20 * 3 + 100 = 160 ms for the silent line.
    // The interval limit runs from the latest byte, so arrivals at 5 and 40 with interval 20 end
    // the read at 25 with one byte. Zeros turn the limits off, but interval 0xFFFFFFFF with two
    // zeros returns what has already arrived.
    os::DWORD interval, multiplier, constant;
    std::vector<std::uint64_t> arrivals;  // ms after the read starts, one per byte
    os::DWORD count;
    std::size_t expectBytes;
    std::uint64_t expectEndMs;
};

class ReadTimeouts : public FakeOsTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTimeouts, EndAndCountFollowCommTimeouts) {
    const ReadCase& c = GetParam();
    SetTimeouts(c.interval, c.multiplier, c.constant);
    for (std::uint64_t at : c.arrivals) {
        // Bytes go in one by one because a Deliver call gives its whole span a single arrival
        // time.
        const std::array<std::uint8_t, 1> byte{0x55};
        fake().Deliver(byte, at);
    }
    EXPECT_EQ(ReadNow(c.count).size(), c.expectBytes) << c.what;
    EXPECT_EQ(fake().Now(), c.expectEndMs) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTimeouts,
    ::testing::Values(ReadCase{"silent line: total time-out", 20, 20, 100, {}, 3, 0, 160},
                      ReadCase{"all bytes in time", 20, 20, 100, {5, 10, 15}, 3, 3, 15},
                      ReadCase{"gap longer than the interval", 20, 20, 100, {5, 40}, 2, 1, 25},
                      ReadCase{"byte after the total", 0, 5, 10, {20}, 1, 0, 15},
                      ReadCase{"0xFFFF interval is only long", 0xFFFF, 5, 10, {}, 1, 0, 15},
                      ReadCase{"return at once", 0xFFFFFFFF, 0, 0, {0, 7}, 2, 1, 0},
                      ReadCase{"no time-outs waits for all", 0, 0, 0, {400}, 1, 1, 400}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

TEST_F(FakeOsTest, OverlappedReadPendsAndCompletesOnWait) {
    SetTimeouts(20, 20, 100);
    const std::array<std::uint8_t, 2> reply{0x10, 0x03};
    // Both bytes land at 30 ms, later than the 20 ms interval, yet the read goes on: the interval
    // counts from the first byte. It ends at 30 + 20 = 50, before the total of 20 * 3 + 100 = 160.
    fake().Deliver(reply, 30);
    os::OVERLAPPED ov{};
    std::array<std::uint8_t, 3> buffer{};
    os::DWORD got = 0;
    EXPECT_FALSE(os::ReadFile(port, buffer.data(), 3, &got, &ov));
    EXPECT_EQ(os::GetLastError(), os::kErrorIoPending);
    EXPECT_FALSE(os::GetOverlappedResult(port, &ov, &got, 0));
    EXPECT_EQ(os::GetLastError(), os::kErrorIoIncomplete);
    EXPECT_TRUE(os::GetOverlappedResult(port, &ov, &got, 1));
    EXPECT_EQ(got, 2u);  // the interval ended it 20 ms after the second byte
    EXPECT_EQ(fake().Now(), 50u);
    EXPECT_EQ(buffer[1], 0x03);
}

TEST_F(FakeOsTest, PendingWriteCompletesAfterScriptedPolls) {
    // This script holds the write back for two polls; the third completes it with 3 bytes.
    fake().ScriptWrite({WriteOutcome::Kind::kPending, 0, 2, 3});
    os::OVERLAPPED ov{};
    const std::array<std::uint8_t, 3> frame{0x10, 0x03, 0x87};
    os::DWORD n = 0;
    EXPECT_FALSE(os::WriteFile(port, frame.data(), 3, &n, &ov));
    EXPECT_EQ(os::GetLastError(), os::kErrorIoPending);
    EXPECT_TRUE(fake().LineWrites().empty());
    EXPECT_FALSE(os::GetOverlappedResult(port, &ov, &n, 0));
    EXPECT_FALSE(os::GetOverlappedResult(port, &ov, &n, 0));
    EXPECT_TRUE(os::GetOverlappedResult(port, &ov, &n, 0));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(fake().AllWrittenBytes(), std::vector<std::uint8_t>(frame.begin(), frame.end()));
}

TEST_F(FakeOsTest, ResponderRepliesToEachWrite) {
    SetTimeouts(20, 20, 100);
    fake().SetResponder([](FakeOs& f, os::Handle p, std::span<const std::uint8_t> written) {
        f.Deliver(p, written, 1);
    });
    const std::array<std::uint8_t, 2> ping{0xAA, 0xBB};
    os::DWORD n = 0;
    ASSERT_TRUE(os::WriteFile(port, ping.data(), 2, &n, nullptr));
    EXPECT_EQ(ReadNow(2), std::vector<std::uint8_t>({0xAA, 0xBB}));
}

TEST_F(FakeOsTest, ScriptedFailuresAndErrorWordsAreConsumedInOrder) {
    fake().ScriptRead({ReadOutcome::Kind::kFail, 55});
    fake().ScriptCommError(os::kCeFrame);
    std::array<std::uint8_t, 1> b{};
    os::DWORD n = 0;
    EXPECT_FALSE(os::ReadFile(port, b.data(), 1, &n, nullptr));
    EXPECT_EQ(os::GetLastError(), 55u);
    os::DWORD word = 0;
    os::COMSTAT stat{};
    // Fetching the error word also clears it, so the second call finds 0.
    os::ClearCommError(port, &word, &stat);
    EXPECT_EQ(word, os::kCeFrame);
    os::ClearCommError(port, &word, &stat);
    EXPECT_EQ(word, 0u);
}

TEST_F(FakeOsTest, PurgeDropsOnlyArrivedInput) {
    const std::array<std::uint8_t, 1> early{1}, late{2};
    fake().Deliver(early, 0);
    // Still on its way when the purge runs, so it must stay scheduled; otherwise a reply that
    // follows a purge would be lost.
    fake().Deliver(late, 100);
    os::PurgeComm(port, os::kPurgeRxClear);
    EXPECT_EQ(fake().ArrivedInput(port), 0u);
    fake().Advance(100);
    EXPECT_EQ(fake().ArrivedInput(port), 1u);
}

TEST_F(FakeOsTest, TickCountStepsAndWraps) {
    // Two steps below the wrap. A call returns the tick and then moves it on by one, which gives
    // 0xFFFFFFFE, 0xFFFFFFFF and 0.
    fake().SetTickOrigin(0xFFFFFFFEu);
    const os::DWORD first = os::GetTickCount();
    const os::DWORD second = os::GetTickCount();
    const os::DWORD third = os::GetTickCount();
    EXPECT_EQ(first, 0xFFFFFFFEu);
    EXPECT_EQ(second, 0xFFFFFFFFu);
    EXPECT_EQ(third, 0u);
    // Unsigned subtraction stays right across the wrap: 0 - 0xFFFFFFFE is 2 modulo 2^32.
    EXPECT_EQ(static_cast<os::DWORD>(third - first), 2u);
}

}  // namespace
