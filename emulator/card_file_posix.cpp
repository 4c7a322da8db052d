// SPDX-License-Identifier: MIT
// Card image file access on POSIX: the OS layer's descriptor owner and its atomic whole-file
// write.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "emulator/card_file_io.h"
#include "platform/posix/atomic_file.h"
#include "platform/posix/standard_streams.h"
#include "platform/posix/unique_fd.h"

namespace rfenc::emu {

using os::posix::MoveAboveStandardStreams;

CardFileStatus ReadFileStart(const std::string& path, std::span<std::uint8_t> buffer,
                             std::size_t* got) {
    *got = 0;
    const os::posix::UniqueFd fd(
        MoveAboveStandardStreams(::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
    if (!fd.valid()) {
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
    return os::posix::WriteFileAtomically(path, data, error);
}

}  // namespace rfenc::emu
