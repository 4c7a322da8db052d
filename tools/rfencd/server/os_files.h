// SPDX-License-Identifier: MIT
// The few operating-system calls of the service's own files (its token, its configuration): file
// modes and owners, atomic replacement, random bytes. One implementation per system
// (os_files_posix.cpp; a Windows build adds its own), so the rest of the program is the same
// everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rfencd {

// The whole file, at most `limit` bytes. On failure nothing, with the reason in *error and
// *missing set when the file is not there at all.
std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t limit, bool* missing,
                                         std::string* error);

// Why users other than the file's owner may read or write it (its mode), or nothing when only
// the owner can.
std::optional<std::string> OpenToOthers(const std::string& path);

// The permission bits of `path` (0644, ...), or nothing when it is not there.
std::optional<unsigned> ModeOf(const std::string& path);

// Replaces `path` with `bytes` so that a reader sees the old content or the new, never half: a
// new file of mode `mode` (0600, 0644, ...) in the same folder, flushed and renamed over it. The
// owner and group of a file it replaces are kept (a token file made by root for the service's
// user stays the service's). False with the reason in *error.
bool WriteWholeFile(const std::string& path, std::string_view bytes, unsigned mode,
                    std::string* error);

// Creates `folder` and the folders above it that are missing, each with mode `mode`.
bool MakeFolders(const std::string& folder, unsigned mode, std::string* error);

// Bytes from the operating system's random source (getrandom on Linux).
bool FillRandom(std::span<std::uint8_t> bytes, std::string* error);

}  // namespace rfencd
