// SPDX-License-Identifier: MIT
// The file operations card_file.cpp builds on, one implementation per OS: card_file_posix.cpp
// (descriptors, mkstemp, fsync, rename) and windows/card_file_windows.cpp (standard library).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "emulator/card_file.h"

namespace rfenc::emu {

// Reads the start of the file at path into buffer, at most buffer.size() bytes, and sets *got.
// kLoaded when that worked, kMissing when there is no such file, otherwise kUnreadable.
CardFileStatus ReadFileStart(const std::string& path, std::span<std::uint8_t> buffer,
                             std::size_t* got);

// Sets *error to text when error is given.
void SetCardFileError(std::string* error, const std::string& text);

}  // namespace rfenc::emu
