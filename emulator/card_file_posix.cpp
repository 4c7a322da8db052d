// SPDX-License-Identifier: MIT
// Card image file access on POSIX: descriptors, and mkstemp + fsync + rename for atomic saves.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "emulator/card_file_io.h"
#include "platform/posix/standard_streams.h"

namespace rfenc::emu {
namespace {

using os::posix::MoveAboveStandardStreams;

// Closes a file descriptor when it goes out of scope.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

CardFileStatus ReadFileStart(const std::string& path, std::span<std::uint8_t> buffer,
                             std::size_t* got) {
    *got = 0;
    Fd fd(MoveAboveStandardStreams(::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
    if (fd.get() < 0) {
        return errno == ENOENT ? CardFileStatus::kMissing : CardFileStatus::kUnreadable;
    }
    while (*got < buffer.size()) {
        ssize_t n = ::read(fd.get(), buffer.data() + *got, buffer.size() - *got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return CardFileStatus::kUnreadable;
        }
        if (n == 0) {
            break;
        }
        *got += static_cast<std::size_t>(n);
    }
    return CardFileStatus::kLoaded;
}

bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> data,
                         std::string* error) {
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    Fd fd(MoveAboveStandardStreams(::mkostemp(name.data(), O_CLOEXEC)));
    if (fd.get() < 0) {
        SetCardFileError(
            error, "cannot create a temporary file next to " + path + ": " + std::strerror(errno));
        return false;
    }
    bool ok = WriteAll(fd.get(), data.data(), data.size()) && ::fsync(fd.get()) == 0;
    ok = (::close(fd.release()) == 0) && ok;
    if (ok && ::rename(name.data(), path.c_str()) == 0) {
        return true;
    }
    SetCardFileError(error, "cannot write " + path + ": " + std::strerror(errno));
    ::unlink(name.data());
    return false;
}

}  // namespace rfenc::emu
