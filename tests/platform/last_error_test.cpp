// SPDX-License-Identifier: MIT
// The POSIX layer's GetLastError: one value per thread, as on Windows.
#include <gtest/gtest.h>

#include <thread>

#include "platform/os.h"

namespace rfenc::os {
namespace {

TEST(LastError, IsKeptPerThread) {
    EXPECT_EQ(CloseHandle(nullptr), kFalse);
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
    DWORD other = 1;
    std::thread([&other] { other = GetLastError(); }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
}

}  // namespace
}  // namespace rfenc::os
