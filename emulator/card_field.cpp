// SPDX-License-Identifier: MIT
#include "emulator/card_field.h"

#include <filesystem>
#include <vector>

#include "emulator/card_file.h"
#include "emulator/card_file_io.h"

namespace rfenc::emu {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The field file's text without the blanks around it; "" when it is missing.
std::optional<std::string> ReadFieldText(const std::string& path, std::string* error) {
    std::vector<std::uint8_t> buffer(kMaxFieldFileBytes + 1);
    std::size_t got = 0;
    switch (ReadFileStart(path, buffer, &got)) {
        case CardFileStatus::kMissing:
            return std::string();
        case CardFileStatus::kLoaded:
            break;
        default:
            SetCardFileError(error, "cannot read the field file " + path);
            return std::nullopt;
    }
    if (got > kMaxFieldFileBytes) {
        SetCardFileError(error, "the field file " + path + " holds more than one path");
        return std::nullopt;
    }
    std::string text(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    while (!text.empty() && IsBlank(text.back())) {
        text.pop_back();
    }
    std::size_t start = 0;
    while (start < text.size() && IsBlank(text[start])) {
        ++start;
    }
    return text.substr(start);
}

}  // namespace

std::optional<FieldContent> CardField::Look(std::string* error) {
    auto text = ReadFieldText(path_, error);
    if (!text) {
        text = std::string();  // an unreadable field file: no card
    }
    if (lastText_ == text) {
        return std::nullopt;
    }
    lastText_ = text;
    FieldContent content;
    if (text->empty()) {
        return content;
    }
    std::filesystem::path image(*text);
    if (image.is_relative()) {
        image = std::filesystem::path(path_).parent_path() / image;
    }
    content.cardFile = image.string();
    content.card = LoadOrCreateCard(content.cardFile, error);
    if (!content.card) {
        content.cardFile.clear();
    }
    return content;
}

void FollowedField::Follow(Encoder& encoder, std::string* error) {
    std::lock_guard lock(mutex_);
    auto content = field_.Look(error);
    if (!content) {
        return;
    }
    // The card leaving the field was saved after its last write.
    cardFile_ = content->cardFile;
    if (content->card) {
        encoder.SetCard(*content->card);
    }
    encoder.SetCardPresent(content->card.has_value());
}

std::string FollowedField::CardFile() const {
    std::lock_guard lock(mutex_);
    return cardFile_;
}

}  // namespace rfenc::emu
