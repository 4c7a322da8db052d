// SPDX-License-Identifier: MIT
// Card image file access for the Windows build of the emulated driver (FTD2XX.dll), written with
// the standard library instead of POSIX descriptors. The image rules are in ../card_file.cpp.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "emulator/card_file_io.h"

namespace rfenc::emu {

CardFileStatus ReadFileStart(const std::string& path, std::span<std::uint8_t> buffer,
                             std::size_t* got) {
    *got = 0;
    std::error_code code;
    if (!std::filesystem::exists(path, code)) {
        return code ? CardFileStatus::kUnreadable : CardFileStatus::kMissing;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return CardFileStatus::kUnreadable;
    }
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    if (in.bad()) {
        return CardFileStatus::kUnreadable;
    }
    *got = static_cast<std::size_t>(in.gcount());
    return CardFileStatus::kLoaded;
}

bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> data,
                         std::string* error) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()),
                  static_cast<std::streamsize>(data.size()));
        out.flush();
        if (!out) {
            SetCardFileError(error, "cannot write " + temp);
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return false;
        }
    }
    // Replaces an existing file in one step (MoveFileEx with MOVEFILE_REPLACE_EXISTING).
    std::error_code code;
    std::filesystem::rename(temp, path, code);
    if (code) {
        SetCardFileError(error, "cannot write " + path + ": " + code.message());
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return false;
    }
    return true;
}

}  // namespace rfenc::emu
