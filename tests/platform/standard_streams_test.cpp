// SPDX-License-Identifier: MIT
// Descriptors 0-2: our programs fill closed ones with /dev/null, and nothing the OS layer opens
// ever takes their place or leaks into a program the host starts. Each case runs in a child, which
// may close its standard streams without harming the test program.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/os.h"
#include "platform/posix/standard_streams.h"
#include "tests/common/child_process.h"

namespace rfenc::os::posix {
namespace {

// Each child exits with 0 when every check passed, else the number of the first that failed.
using test_support::InChild;

bool IsClosed(int fd) {
    return fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

bool ClosesOnExec(int fd) {
    const int flags = fcntl(fd, F_GETFD);
    return flags != -1 && (flags & FD_CLOEXEC) != 0;
}

constexpr int kScanned = 256;

std::string Target(int fd) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

TEST(StandardStreams, ClosedOnesAreOpenedOnDevNull) {
    EXPECT_EQ(InChild([] {
                  close(STDIN_FILENO);
                  close(STDOUT_FILENO);
                  const StandardStreamsFound found = EnsureStandardStreamsOpen();
                  if (!found.inputWasClosed || !found.outputWasClosed || found.errorWasClosed ||
                      !found.allOpen) {
                      return 1;
                  }
                  if (Target(STDIN_FILENO) != "/dev/null" || Target(STDOUT_FILENO) != "/dev/null") {
                      return 2;
                  }
                  // Inherited on purpose: a child program gets the same standard streams.
                  if (ClosesOnExec(STDIN_FILENO) || ClosesOnExec(STDOUT_FILENO)) {
                      return 3;
                  }
                  return EnsureStandardStreamsOpen().outputWasClosed ? 4 : 0;
              }),
              0);
}

TEST(StandardStreams, ALowDescriptorIsMovedAboveTwo) {
    EXPECT_EQ(InChild([] {
                  close(STDOUT_FILENO);
                  const int low = open("/dev/null", O_WRONLY);
                  if (low != STDOUT_FILENO) {
                      return 1;
                  }
                  const int moved = MoveAboveStandardStreams(low);
                  if (moved <= STDERR_FILENO || !ClosesOnExec(moved)) {
                      return 2;
                  }
                  if (!IsClosed(STDOUT_FILENO)) {
                      return 3;
                  }
                  return MoveAboveStandardStreams(moved) == moved ? 0 : 4;
              }),
              0);
}

// A host started with its standard streams closed: the serial port and everything it opens with
// it stay above 2 and close on exec, so a later print never lands in the encoder's line.
TEST(StandardStreams, ASerialPortNeverTakesTheirPlace) {
    int master = -1;
    int slave = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    setenv("RFENC_COM9", name, 1);
    EXPECT_EQ(InChild([&] {
                  close(STDIN_FILENO);
                  close(STDOUT_FILENO);
                  close(STDERR_FILENO);
                  std::array<bool, kScanned> before{};
                  for (int fd = 0; fd < kScanned; ++fd) {
                      before[static_cast<std::size_t>(fd)] = !IsClosed(fd);
                  }
                  const Handle port =
                      CreateFileA("COM9", kGenericRead | kGenericWrite, 0, nullptr, kOpenExisting,
                                  kFileFlagOverlapped | kFileAttributeNormal, nullptr);
                  if (port == InvalidHandle()) {
                      return 1;
                  }
                  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
                      if (!IsClosed(fd)) {
                          return 2;
                      }
                  }
                  int opened = 0;
                  for (int fd = 0; fd < kScanned; ++fd) {
                      if (!before[static_cast<std::size_t>(fd)] && !IsClosed(fd)) {
                          ++opened;
                          if (!ClosesOnExec(fd)) {
                              return 3;
                          }
                      }
                  }
                  if (opened < 3) {  // the device and its wake-up pipe
                      return 4;
                  }
                  CloseHandle(port);
                  return 0;
              }),
              0);
    unsetenv("RFENC_COM9");
    close(master);
    close(slave);
}

}  // namespace
}  // namespace rfenc::os::posix
