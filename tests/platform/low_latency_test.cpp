// SPDX-License-Identifier: MIT
// Low-latency mode on a device that has no such setting: refused, and the device unchanged.
#include "platform/posix/low_latency.h"

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace rfenc::os::posix {
namespace {

TEST(LowLatency, APseudoTerminalRefusesItAndKeepsItsSettings) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);

    EXPECT_EQ(RequestLowLatency(slave), LowLatency::kRefused);
    ReleaseLowLatency(slave);

    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&before));
    close(slave);
    close(master);
}

}  // namespace
}  // namespace rfenc::os::posix
