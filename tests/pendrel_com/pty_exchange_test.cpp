// SPDX-License-Identifier: MIT
// One getdata and one senddata exchange over a real serial port: a pseudo-terminal made by the
// test, opened by initC through the COM name RFENC_COM3 points at, with a thread playing the
// device on the master side.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "include/pendrel.h"
#include "platform/os.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Only catches a hang; the machine may be slow and loaded.
constexpr auto kHangBound = std::chrono::seconds(10);

class PtyExchange : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[128] = {};
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        setenv("RFENC_COM3", name, 1);
        port_ = initC(2, 0);  // COM3
        ASSERT_NE(port_, -1);
    }
    void TearDown() override {
        if (port_ != -1) {
            rfenc::os::CloseHandle(reinterpret_cast<rfenc::os::Handle>(port_));  // the caller's job
        }
        unsetenv("RFENC_COM3");
        close(master_);
        close(slave_);
    }

    // The device's side: `count` bytes from the port, waiting up to the hang bound.
    Bytes DeviceReceives(std::size_t count) const {
        Bytes got;
        const auto deadline = Clock::now() + kHangBound;
        while (got.size() < count && Clock::now() < deadline) {
            pollfd pfd{master_, POLLIN, 0};
            if (poll(&pfd, 1, 20) == 1) {
                std::uint8_t buffer[64];
                const ssize_t n = read(master_, buffer, count - got.size());
                if (n > 0) {
                    got.insert(got.end(), buffer, buffer + n);
                }
            }
        }
        return got;
    }
    void DeviceSends(const Bytes& bytes) const {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    int master_ = -1;
    int slave_ = -1;
    intptr_t port_ = -1;
};

TEST_F(PtyExchange, InitCPutsTheLineAt9600WithParityChecking) {
    termios t{};
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
    EXPECT_NE(t.c_iflag & INPCK, 0u);
}

TEST_F(PtyExchange, GetDataRequestReplyAndAcknowledgement) {
    Bytes request{0x10, 0x20, 0x30, 0x00};
    Bytes reply(4, 0xEE);
    Bytes heardRequest, heardAck;
    std::thread device([&] {
        heardRequest = DeviceReceives(4);
        DeviceSends({0x01, 0x02, 0x04, 0x07});
        heardAck = DeviceReceives(2);
    });
    const std::int32_t result = getdata(3, request.data(), 3, reply.data(), port_, port_);
    device.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(heardRequest, (Bytes{0x10, 0x20, 0x30, 0x60}));
    EXPECT_EQ(reply, (Bytes{0x01, 0x02, 0x04, 0x07}));
    EXPECT_EQ(heardAck, (Bytes{0x02, 0x4F}));
}

TEST_F(PtyExchange, SendDataHeaderBlockAndDeviceAnswer) {
    Bytes header{0xA0, 0x01, 0x02, 0x00};
    Bytes data{0x11, 0x22, 0x33, 0x00};
    Bytes heardHeader, heardBlock;
    std::thread device([&] {
        heardHeader = DeviceReceives(4);
        heardBlock = DeviceReceives(4);
        DeviceSends({0x02, 0x4F});
    });
    const std::int32_t result = senddata(3, header.data(), 3, data.data(), port_, port_);
    device.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(heardHeader, (Bytes{0xA0, 0x01, 0x02, 0xA3}));
    EXPECT_EQ(heardBlock, (Bytes{0x11, 0x22, 0x33, 0x66}));
    EXPECT_EQ(data, (Bytes{0x02, 0x4F, 0x33, 0x66}));
}

}  // namespace
