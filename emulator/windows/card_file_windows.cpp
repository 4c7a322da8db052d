// Card image files for the Windows build of the emulated driver (FTD2XX.dll): the same contract
// as emulator/card_file.h, written with the standard library instead of POSIX descriptors.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "emulator/card_file.h"

namespace rfenc::emu {
namespace {

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text;
    }
}

}  // namespace

CardFileResult LoadCardFile(const std::string& path) {
    std::error_code code;
    if (!std::filesystem::exists(path, code)) {
        return {code ? CardFileStatus::kUnreadable : CardFileStatus::kMissing, {}};
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {CardFileStatus::kUnreadable, {}};
    }
    // Read one byte more than an image so that a longer file is noticed.
    std::vector<std::uint8_t> data(kImageSize + 1);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (in.bad()) {
        return {CardFileStatus::kUnreadable, {}};
    }
    data.resize(static_cast<std::size_t>(in.gcount()));
    auto card = Card::FromImage(data);
    if (!card) {
        return {CardFileStatus::kBadSize, {}};
    }
    return {CardFileStatus::kLoaded, card};
}

std::optional<Card> LoadOrCreateCard(const std::string& path, std::string* error) {
    CardFileResult result = LoadCardFile(path);
    switch (result.status) {
        case CardFileStatus::kLoaded:
            return result.card;
        case CardFileStatus::kMissing:
            return Card::New();
        case CardFileStatus::kBadSize:
            SetError(error, "card image " + path + " is not 1024 bytes long");
            return std::nullopt;
        case CardFileStatus::kUnreadable:
            break;
    }
    SetError(error, "cannot read card image " + path);
    return std::nullopt;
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
            SetError(error, "cannot write " + temp);
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return false;
        }
    }
    // Replaces an existing file in one step (MoveFileEx with MOVEFILE_REPLACE_EXISTING).
    std::error_code code;
    std::filesystem::rename(temp, path, code);
    if (code) {
        SetError(error, "cannot write " + path + ": " + code.message());
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return false;
    }
    return true;
}

bool SaveCardFile(const std::string& path, const Card& card, std::string* error) {
    return WriteFileAtomically(path, card.Image(), error);
}

}  // namespace rfenc::emu
