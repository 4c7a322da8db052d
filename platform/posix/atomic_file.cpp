// SPDX-License-Identifier: MIT
#include "platform/posix/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/standard_streams.h"
#include "platform/posix/unique_fd.h"

namespace rfenc::os::posix {

namespace {

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

bool Failed(const std::string& path, int reason, std::string* error) {
    if (error != nullptr) {
        *error = "cannot write " + path + ": " + std::strerror(reason);
    }
    return false;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         std::string* error, const NewFileAccess& access) {
    std::string temporary = path + ".tmp.XXXXXX";
    // mkostemp creates the file with mode 0600: what it holds may be keys. Like every descriptor
    // of ours it stays out of 0-2 and out of any child.
    UniqueFd file(MoveAboveStandardStreams(::mkostemp(temporary.data(), O_CLOEXEC)));
    if (!file.valid()) {
        return Failed(path, errno, error);
    }
    // The mode and owner are set while the file is still empty: no byte is ever readable by
    // others than the ones it is meant for.
    const bool made =
        (!access.mode || ::fchmod(file.get(), static_cast<mode_t>(*access.mode)) == 0) &&
        (!access.owner || ::fchown(file.get(), access.owner->user, access.owner->group) == 0);
    const bool written = made && WriteAll(file.get(), bytes) && ::fsync(file.get()) == 0;
    const int writeError = errno;
    if (!written || file.Close() != 0) {
        const int reason = written ? errno : writeError;
        ::unlink(temporary.c_str());
        return Failed(path, reason, error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int reason = errno;
        ::unlink(temporary.c_str());
        return Failed(path, reason, error);
    }
    return true;
}

}  // namespace rfenc::os::posix
