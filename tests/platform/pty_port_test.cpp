// SPDX-License-Identifier: MIT
// The POSIX serial port on a pseudo-terminal pair made by each test: the port opens the slave
// through a COM name (RFENC_COM9), the test plays the device on the master side.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os.h"
#include "platform/posix/monotonic_clock.h"
#include "tests/common/scratch_dir.h"

namespace rfenc::os {
namespace {

using std::chrono::milliseconds;
using Bytes = std::vector<std::uint8_t>;

constexpr DWORD kMax = 0xFFFFFFFFu;
constexpr DWORD kOverlappedPort = kFileFlagOverlapped | kFileAttributeNormal;
constexpr DWORD kPurgeAll = kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear;
// Upper bounds only catch hangs: the machine running the tests may be slow and loaded.
constexpr auto kHangBound = milliseconds(2000);

milliseconds Since(posix::MonoTime start) {
    return std::chrono::duration_cast<milliseconds>(posix::MonotonicNow() - start);
}

// The encoder link's line: 57600 baud, 8 data bits, even parity checked, errors replaced by 'M',
// abort on error, and values in fields termios cannot hold.
DCB EncoderLine(DCB dcb) {
    dcb.BaudRate = 57600;
    dcb.fParity = 1;
    dcb.fErrorChar = 1;
    dcb.fAbortOnError = 1;
    dcb.fDtrControl = 0;
    dcb.fRtsControl = 0;
    dcb.fTXContinueOnXoff = 1;
    dcb.XonLim = 100;
    dcb.XoffLim = 100;
    dcb.ByteSize = 8;
    dcb.Parity = kEvenParity;
    dcb.StopBits = kOneStopBit;
    dcb.ErrorChar = 0x4D;
    dcb.EofChar = 0x13;
    dcb.EvtChar = 0x00;
    dcb.wReserved1 = 0x1234;
    return dcb;
}

class PtyPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[128] = {};
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0) << std::strerror(errno);
        slavePath_ = name;
        setenv("RFENC_COM9", slavePath_.c_str(), 1);
    }

    void TearDown() override {
        for (Handle h : opened_) {
            CloseHandle(h);
        }
        unsetenv("RFENC_COM9");
        if (master_ >= 0) {
            close(master_);
        }
        close(slave_);
    }

    Handle Open(const char* name, DWORD flags = kOverlappedPort) {
        Handle h = CreateFileA(name, kGenericRead | kGenericWrite, 0, nullptr, kOpenExisting, flags,
                               nullptr);
        if (h != InvalidHandle()) {
            opened_.push_back(h);
        }
        return h;
    }

    // The port opened by its COM name and set to the encoder's line; invalid when that fails.
    Handle OpenOnEncoderLine() {
        const Handle port = Open("COM9:");
        DCB dcb{};
        if (port == InvalidHandle() || GetCommState(port, &dcb) != kTrue) {
            return InvalidHandle();
        }
        dcb = EncoderLine(dcb);
        return SetCommState(port, &dcb) == kTrue ? port : InvalidHandle();
    }

    void Forget(Handle h) { std::erase(opened_, h); }

    void SetTimeouts(Handle h, COMMTIMEOUTS t) { ASSERT_EQ(SetCommTimeouts(h, &t), kTrue); }

    void DeviceSends(const Bytes& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // What the port wrote, waiting up to the hang bound for `count` bytes.
    Bytes DeviceReceives(std::size_t count) {
        Bytes got;
        const auto start = posix::MonotonicNow();
        while (got.size() < count && Since(start) < kHangBound) {
            pollfd pfd{master_, POLLIN, 0};
            if (poll(&pfd, 1, 50) == 1) {
                std::uint8_t buf[256];
                const ssize_t n = read(master_, buf, sizeof buf);
                if (n > 0) {
                    got.insert(got.end(), buf, buf + n);
                }
            }
        }
        return got;
    }

    // Waits until the port reports `count` bytes received (the pty hands them on asynchronously).
    DWORD WaitForInQueue(Handle h, DWORD count) {
        COMSTAT stat{};
        DWORD errors = 0;
        const auto start = posix::MonotonicNow();
        do {
            EXPECT_EQ(ClearCommError(h, &errors, &stat), kTrue);
            if (stat.cbInQue >= count) {
                break;
            }
            Sleep(2);
        } while (Since(start) < kHangBound);
        return stat.cbInQue;
    }

    int master_ = -1;
    int slave_ = -1;  // kept open so the test can read the slave's termios
    std::string slavePath_;
    std::vector<Handle> opened_;
};

TEST_F(PtyPortTest, OpensByComNameAndHoldsThePortExclusively) {
    const Handle port = Open("COM9:");
    ASSERT_NE(port, InvalidHandle());
    for (const char* name : {"COM9", "COM9:", "\\\\.\\COM9"}) {
        EXPECT_EQ(Open(name), InvalidHandle()) << name;
        EXPECT_EQ(GetLastError(), kErrorAccessDenied) << name;
    }
    EXPECT_EQ(CloseHandle(port), kTrue);
    Forget(port);
    const Handle again = Open("\\\\.\\COM9", 0);
    EXPECT_NE(again, InvalidHandle());
}

TEST_F(PtyPortTest, NamesThatReachNoSerialDeviceFail) {
    const test_support::ScratchDir scratch("rfenc_pty_port");
    const auto file = scratch / "not-a-port";
    std::ofstream(file) << "x";
    const struct {
        const char* name;
        const char* mapping;
    } cases[] = {
        {"COM9", "/nonexistent/rfenc-port"},
        {"COM9", file.c_str()},  // a regular file is no port
        {"COM9", "/tmp"},
        {"COM0", nullptr},
        {"", nullptr},
        {slavePath_.c_str(), nullptr},  // a bare path is no port name
    };
    for (const auto& c : cases) {
        if (c.mapping != nullptr) {
            setenv("RFENC_COM9", c.mapping, 1);
        }
        EXPECT_EQ(Open(c.name), InvalidHandle())
            << c.name << " -> " << (c.mapping ? c.mapping : "");
        EXPECT_EQ(GetLastError(), kErrorFileNotFound) << c.name;
    }
    EXPECT_EQ(CloseHandle(reinterpret_cast<Handle>(std::intptr_t{0x7777})), kFalse);
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
}

TEST_F(PtyPortTest, LineSettingsReadBackFromTermiosAndGetCommState) {
    const Handle port = Open("COM9:");
    ASSERT_NE(port, InvalidHandle());
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_EQ(GetCommState(port, &dcb), kTrue);
    EXPECT_EQ(dcb.fBinary, 1u);
    DCB wanted = EncoderLine(dcb);
    SetDcbFlagsWord(wanted, DcbFlagsWord(wanted) | 0x00028000u);  // bits the port must keep
    ASSERT_EQ(SetCommState(port, &wanted), kTrue) << GetLastError();

    termios t{};
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B57600));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_NE(t.c_iflag & INPCK, 0u);
    EXPECT_NE(t.c_iflag & PARMRK, 0u);
    EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);

    // The DCB comes back whole, parity included although a pty cannot hold it.
    DCB back{};
    ASSERT_EQ(GetCommState(port, &back), kTrue);
    EXPECT_EQ(std::memcmp(&back, &wanted, sizeof back), 0);

    // Setting the same parity again succeeds (tcsetattr reports EINVAL on a pty here).
    EXPECT_EQ(SetCommState(port, &wanted), kTrue) << GetLastError();

    // The COM-port device's line: 9600 baud, space parity, two stop bits for the check below.
    DCB space = back;
    space.BaudRate = 9600;
    space.Parity = kSpaceParity;
    space.StopBits = kTwoStopBits;
    ASSERT_EQ(SetCommState(port, &space), kTrue) << GetLastError();
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    ASSERT_EQ(GetCommState(port, &back), kTrue);
    EXPECT_EQ(back.Parity, kSpaceParity);

    // Refused settings change nothing.
    DCB bad = space;
    bad.BaudRate = 12345;
    EXPECT_EQ(SetCommState(port, &bad), kFalse);
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
    bad = space;
    bad.StopBits = kOne5StopBits;
    EXPECT_EQ(SetCommState(port, &bad), kFalse);
    ASSERT_EQ(GetCommState(port, &back), kTrue);
    EXPECT_EQ(std::memcmp(&back, &space, sizeof back), 0);
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
}

TEST_F(PtyPortTest, SilentOverlappedReadEndsAfterTheTotalTimeOut) {
    const Handle port = Open("COM9:");
    ASSERT_NE(port, InvalidHandle());
    SetTimeouts(port, {20, 20, 100, 20, 100});
    for (DWORD count : {3u, 8u}) {
        OVERLAPPED ov{};
        ov.hEvent = CreateEventA(nullptr, kTrue, kFalse, nullptr);
        std::uint8_t buf[8] = {};
        DWORD got = 99;
        const auto start = posix::MonotonicNow();
        ASSERT_EQ(ReadFile(port, buf, count, &got, &ov), kFalse);
        ASSERT_EQ(GetLastError(), kErrorIoPending);
        EXPECT_EQ(GetOverlappedResult(port, &ov, &got, kFalse), kFalse);
        EXPECT_EQ(GetLastError(), kErrorIoIncomplete);
        // Real Windows: success with the bytes that came, none here.
        EXPECT_EQ(GetOverlappedResult(port, &ov, &got, kTrue), kTrue);
        const auto elapsed = Since(start);
        EXPECT_EQ(got, 0u);
        EXPECT_GE(elapsed, milliseconds(20 * count + 100)) << count;
        EXPECT_LT(elapsed, milliseconds(20 * count + 100) + kHangBound) << count;
        EXPECT_EQ(CloseHandle(ov.hEvent), kTrue);
    }
}

TEST_F(PtyPortTest, IntervalTimeOutEndsAReadAfterTheLastByte) {
    const Handle port = Open("COM9:");
    ASSERT_NE(port, InvalidHandle());
    SetTimeouts(port, {20, 0, 3000, 0, 0});  // a total far beyond the interval
    OVERLAPPED ov{};
    std::uint8_t buf[3] = {};
    DWORD got = 0;
    const auto start = posix::MonotonicNow();
    ASSERT_EQ(ReadFile(port, buf, 3, &got, &ov), kFalse);
    ASSERT_EQ(GetLastError(), kErrorIoPending);
    std::thread device([this] {
        Sleep(30);
        DeviceSends({0x5A});
    });
    EXPECT_EQ(GetOverlappedResult(port, &ov, &got, kTrue), kTrue);
    const auto elapsed = Since(start);
    device.join();
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(buf[0], 0x5A);
    EXPECT_GE(elapsed, milliseconds(50));    // the byte at 30 ms, then 20 ms of silence
    EXPECT_LT(elapsed, milliseconds(1500));  // well before the 3000 ms total
}

// A reply that trickles in at the line rate, byte by byte, is read whole: the port sleeps for
// the bytes still on the line instead of giving up between them.
TEST_F(PtyPortTest, AReplyComingByteByByteAtTheLineRateIsReadWhole) {
    const Handle port = OpenOnEncoderLine();
    ASSERT_NE(port, InvalidHandle());
    // Generous limits: only a stalled test machine would reach them.
    SetTimeouts(port, {500, 0, 5000, 0, 0});
    Bytes sent(37);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        sent[i] = static_cast<std::uint8_t>(0x30 + i);
    }
    OVERLAPPED ov{};
    std::uint8_t buf[37] = {};
    DWORD got = 0;
    ASSERT_EQ(ReadFile(port, buf, 37, &got, &ov), kFalse);
    ASSERT_EQ(GetLastError(), kErrorIoPending);
    std::thread device([this, &sent] {
        for (std::uint8_t byte : sent) {
            std::this_thread::sleep_for(std::chrono::microseconds(190));  // 57600 baud
            DeviceSends({byte});
        }
    });
    EXPECT_EQ(GetOverlappedResult(port, &ov, &got, kTrue), kTrue);
    device.join();
    EXPECT_EQ(got, 37u);
    EXPECT_EQ(Bytes(buf, buf + got), sent);
}

TEST_F(PtyPortTest, OverlappedTransfersMoveEveryByteValue) {
    const Handle port = OpenOnEncoderLine();
    ASSERT_NE(port, InvalidHandle());
    SetTimeouts(port, {20, 20, 100, 20, 100});

    const Bytes sent = {0x00, 0xFF, 0xFF, 0x10, 0x00, 0x7F, 0x80, 0xFF};
    DeviceSends(sent);
    OVERLAPPED ov{};
    std::uint8_t buf[8] = {};
    DWORD got = 0;
    // Reads always pend, even with every byte already there.
    ASSERT_EQ(ReadFile(port, buf, 8, &got, &ov), kFalse);
    ASSERT_EQ(GetLastError(), kErrorIoPending);
    EXPECT_EQ(GetOverlappedResult(port, &ov, &got, kTrue), kTrue);
    EXPECT_EQ(got, 8u);
    EXPECT_EQ(Bytes(buf, buf + got), sent);
    DWORD errors = 1;
    EXPECT_EQ(ClearCommError(port, &errors, nullptr), kTrue);
    EXPECT_EQ(errors, 0u);
    // A finished record answers again without touching the port.
    EXPECT_EQ(GetOverlappedResult(port, &ov, &got, kFalse), kTrue);
    EXPECT_EQ(got, 8u);

    // Writes that the driver takes complete at once.
    const Bytes frame = {0x10, 0x05, 0xFF, 0x41, 0x00};
    DWORD written = 0;
    EXPECT_EQ(WriteFile(port, frame.data(), 5, &written, &ov), kTrue);
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(DeviceReceives(5), frame);

    EXPECT_EQ(ReadFile(port, buf, 0, &got, &ov), kTrue);  // nothing asked, nothing pending
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(ReadFile(port, buf, 1, &got, nullptr), kFalse);  // overlapped port, no record
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
}

TEST_F(PtyPortTest, SynchronousPortWithLongIntervalReturnsEmptyAfterTheTotal) {
    const Handle port = Open("COM9", 0);
    ASSERT_NE(port, InvalidHandle());
    SetTimeouts(port, {0xFFFF, 5, 10, 5, 10});
    std::uint8_t byte = 0;
    DWORD got = 99;
    const auto start = posix::MonotonicNow();
    EXPECT_EQ(ReadFile(port, &byte, 1, &got, nullptr), kTrue);
    const auto elapsed = Since(start);
    EXPECT_EQ(got, 0u);
    EXPECT_GE(elapsed, milliseconds(15));
    EXPECT_LT(elapsed, kHangBound);

    DeviceSends({0x02, 0x4F});
    ASSERT_EQ(WaitForInQueue(port, 2), 2u);
    EXPECT_EQ(ReadFile(port, &byte, 1, &got, nullptr), kTrue);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(byte, 0x02);

    const Bytes reply = {0xC5, 0x01, 0xC6};
    DWORD written = 0;
    EXPECT_EQ(WriteFile(port, reply.data(), 3, &written, nullptr), kTrue);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(DeviceReceives(3), reply);
    COMSTAT stat{};
    EXPECT_EQ(ClearCommError(port, nullptr, &stat), kTrue);
    EXPECT_EQ(stat.cbOutQue, 0u);
}

TEST_F(PtyPortTest, ClearCommErrorCountsAndPurgeDropsReceivedBytes) {
    const Handle port = Open("COM9:");
    ASSERT_NE(port, InvalidHandle());
    DeviceSends({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    ASSERT_EQ(WaitForInQueue(port, 10), 10u);

    SetTimeouts(port, {kMax, 0, 0, 0, 0});  // return at once with what is there
    OVERLAPPED ov{};
    std::uint8_t buf[16] = {};
    DWORD got = 0;
    ASSERT_EQ(ReadFile(port, buf, 4, &got, &ov), kFalse);
    EXPECT_EQ(GetOverlappedResult(port, &ov, &got, kTrue), kTrue);
    EXPECT_EQ(got, 4u);
    COMSTAT stat{};
    EXPECT_EQ(ClearCommError(port, nullptr, &stat), kTrue);
    EXPECT_EQ(stat.cbInQue, 6u);

    EXPECT_EQ(PurgeComm(port, kPurgeAll), kTrue);
    EXPECT_EQ(ClearCommError(port, nullptr, &stat), kTrue);
    EXPECT_EQ(stat.cbInQue, 0u);
    ASSERT_EQ(ReadFile(port, buf, 16, &got, &ov), kFalse);
    EXPECT_EQ(GetOverlappedResult(port, &ov, &got, kTrue), kTrue);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(PurgeComm(port, 0x10), kFalse);
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
}

TEST_F(PtyPortTest, PurgeAbortsAReadThatWouldWaitForever) {
    const Handle port = Open("COM9:");
    ASSERT_NE(port, InvalidHandle());
    SetTimeouts(port, {0, 0, 0, 0, 0});  // wait until every byte came
    OVERLAPPED ov{};
    std::uint8_t buf[4] = {};
    DWORD got = 0;
    ASSERT_EQ(ReadFile(port, buf, 4, &got, &ov), kFalse);
    DeviceSends({0x31});
    std::thread host([port] {
        Sleep(50);
        PurgeComm(port, kPurgeRxAbort | kPurgeRxClear);
    });
    const auto start = posix::MonotonicNow();
    EXPECT_EQ(GetOverlappedResult(port, &ov, &got, kTrue), kFalse);
    EXPECT_EQ(GetLastError(), kErrorOperationAborted);
    EXPECT_LT(Since(start), kHangBound);
    host.join();
    EXPECT_EQ(got, 1u);
}

TEST_F(PtyPortTest, OneRunningReadAtATimeAndEndedOnesAreSettledIntoTheirRecords) {
    const Handle port = Open("COM9:");
    ASSERT_NE(port, InvalidHandle());
    DeviceSends({0x61, 0x62});
    ASSERT_EQ(WaitForInQueue(port, 2), 2u);
    SetTimeouts(port, {kMax, 0, 0, 0, 0});
    OVERLAPPED first{};
    OVERLAPPED second{};
    std::uint8_t a[2] = {};
    std::uint8_t b[2] = {};
    DWORD got = 0;
    ASSERT_EQ(ReadFile(port, a, 2, &got, &first), kFalse);  // ended at once, not yet collected
    SetTimeouts(port, {0, 0, 0, 0, 0});
    ASSERT_EQ(ReadFile(port, b, 2, &got, &second), kFalse);
    EXPECT_EQ(GetLastError(), kErrorIoPending);
    EXPECT_EQ(GetOverlappedResult(port, &first, &got, kFalse), kTrue);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(a[1], 0x62);

    OVERLAPPED third{};
    EXPECT_EQ(ReadFile(port, a, 1, &got, &third), kFalse);  // `second` still waits
    EXPECT_EQ(GetLastError(), 170u);                        // ERROR_BUSY
    EXPECT_EQ(PurgeComm(port, kPurgeRxAbort), kTrue);
    EXPECT_EQ(GetOverlappedResult(port, &second, &got, kTrue), kFalse);
    EXPECT_EQ(GetLastError(), kErrorOperationAborted);
}

TEST_F(PtyPortTest, ReadFailsInsteadOfHangingWhenTheDeviceSideCloses) {
    const Handle port = Open("COM9", 0);
    ASSERT_NE(port, InvalidHandle());
    SetTimeouts(port, {0, 0, 0, 0, 0});
    close(master_);
    master_ = -1;
    std::uint8_t buf[2] = {};
    DWORD got = 0;
    const auto start = posix::MonotonicNow();
    EXPECT_EQ(ReadFile(port, buf, 2, &got, nullptr), kFalse);
    EXPECT_EQ(GetLastError(), kErrorGenFailure);
    EXPECT_LT(Since(start), kHangBound);
}

}  // namespace
}  // namespace rfenc::os
