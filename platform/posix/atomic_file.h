// SPDX-License-Identifier: MIT
// Writing a whole file so that a reader sees the old content or the new, never half of it: the
// bytes go to a new file of mode 0600 in the same folder (mkstemp), are flushed to the disk and
// renamed over the path. A failed write leaves no temporary file behind. The one home of this
// policy on POSIX, used by the emulators' card files, the card core's dump files and the local
// service's token and configuration.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace rfenc::os::posix {

struct FileOwner {
    uid_t user;
    gid_t group;
};

// What the new file is given before any byte is written, beyond mkstemp's mode 0600 (less the
// umask) and the writer as its owner.
struct NewFileAccess {
    std::optional<unsigned> mode;    // its permission bits as given (fchmod), whatever the umask
    std::optional<FileOwner> owner;  // its owner and group (fchown: root may give a file away)
};

// False, with "cannot write PATH: reason" in *error (when given), when it did not work.
bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         std::string* error, const NewFileAccess& access = {});

}  // namespace rfenc::os::posix
