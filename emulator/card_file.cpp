// SPDX-License-Identifier: MIT
// The card image rules shared by every OS; the file access itself is in card_file_io.h.
#include "emulator/card_file.h"

#include <vector>

#include "emulator/card_file_io.h"

namespace rfenc::emu {

void SetCardFileError(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text;
    }
}

CardFileResult LoadCardFile(const std::string& path) {
    // Read one byte more than an image so that a longer file is noticed.
    std::vector<std::uint8_t> data(kImageSize + 1);
    std::size_t got = 0;
    const CardFileStatus status = ReadFileStart(path, data, &got);
    if (status != CardFileStatus::kLoaded) {
        return {status, {}};
    }
    data.resize(got);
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
            SetCardFileError(error, "card image " + path + " is not 1024 bytes long");
            return std::nullopt;
        case CardFileStatus::kUnreadable:
            break;
    }
    SetCardFileError(error, "cannot read card image " + path);
    return std::nullopt;
}

bool SaveCardFile(const std::string& path, const Card& card, std::string* error) {
    return WriteFileAtomically(path, card.Image(), error);
}

}  // namespace rfenc::emu
