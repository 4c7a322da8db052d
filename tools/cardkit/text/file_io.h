// SPDX-License-Identifier: MIT
// Reading and writing the tool's files: every failure (a folder, a special file, a file too
// large, a full disk) comes back as a message, never as an exception. One file per OS:
// file_io_posix.cpp, file_io_windows.cpp (where "mode 0600" is a file only its owner may open).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace cardkit {

// The name that stands for standard input or output.
inline constexpr std::string_view kStandardStream = "-";

// The whole content of `path` ("-": standard input), at most `limit` bytes.
std::optional<std::string> ReadFileBytes(const std::string& path, std::size_t limit,
                                         std::string* error);

// Writes `bytes` to a new file of mode 0600 in the same folder and renames it over `path`: the
// file holds keys, and a failed write never leaves half a file behind.
bool WritePrivateFile(const std::string& path, std::string_view bytes, std::string* error);

// Why `path` could not be written as an output file (a folder, a special file, a folder we may
// not write into), or nothing when it can. Checked before a card is read into it.
std::optional<std::string> OutputPathProblem(const std::string& path);

// Makes sure `path` can be appended to, creating it empty with mode 0600 when it is missing (as
// the libraries create their trace file); the reason when it cannot.
std::optional<std::string> AppendableFileProblem(const std::string& path);

}  // namespace cardkit
