// SPDX-License-Identifier: MIT
#include "platform/posix/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace rfenc::os::posix {

namespace {

constexpr int kFirstFreeDescriptor = 3;

bool IsClosed(int fd) {
    return fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

// Opens /dev/null on `fd`, which is closed and, since the lower ones are open, the lowest free
// number. Inherited on purpose: a program's children get the same standard streams.
bool OpenNullOn(int fd) {
    const int opened = open("/dev/null", (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_NOCTTY);
    if (opened < 0) {
        return false;
    }
    if (opened == fd) {
        return true;
    }
    const bool placed = dup2(opened, fd) == fd;
    close(opened);
    return placed;
}

}  // namespace

StandardStreamsFound EnsureStandardStreamsOpen() noexcept {
    const int savedErrno = errno;
    StandardStreamsFound found;
    bool* wasClosed[] = {&found.inputWasClosed, &found.outputWasClosed, &found.errorWasClosed};
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (IsClosed(fd)) {
            *wasClosed[fd] = true;
            found.allOpen = OpenNullOn(fd) && found.allOpen;
        }
    }
    errno = savedErrno;
    return found;
}

int MoveAboveStandardStreams(int fd) noexcept {
    if (fd < 0 || fd >= kFirstFreeDescriptor) {
        return fd;
    }
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kFirstFreeDescriptor);
    const int dupErrno = errno;
    close(fd);
    errno = dupErrno;
    return moved;
}

}  // namespace rfenc::os::posix
