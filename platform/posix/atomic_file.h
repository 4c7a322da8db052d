// SPDX-License-Identifier: MIT
// Writing a whole file so that a reader sees the old content or the new, never half of it: the
// bytes go to a new file of mode 0600 in the same folder (mkstemp), are flushed to the disk and
// renamed over the path. A failed write leaves no temporary file behind. The one home of this
// policy on POSIX, used by the emulators' card files and the card core's dump files.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace rfenc::os::posix {

// False, with "cannot write PATH: reason" in *error (when given), when it did not work.
bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         std::string* error);

}  // namespace rfenc::os::posix
