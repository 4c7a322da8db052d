// SPDX-License-Identifier: MIT
// What the Windows build offers beyond os_files.h: files and folders made with an access list of
// their own, given in the security descriptor language (SDDL), such as
// "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;LS)". The list is given when the file is made, the one
// moment every Windows (and Wine, which turns it into the file's mode) applies it.
#pragma once

#include <string>
#include <string_view>

namespace rfencd {

// Replaces `path` with `bytes` as WriteWholeFile does, the new file with the access list `sddl`.
bool WriteWholeFileWithAccess(const std::string& path, std::string_view bytes,
                              const std::string& sddl, std::string* error);

// Gives `folder` the access list `sddl`: made with it when missing (the folders above it are
// made as usual), else its list replaced.
bool MakeFolderWithAccess(const std::string& folder, const std::string& sddl, std::string* error);

}  // namespace rfencd
