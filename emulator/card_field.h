// SPDX-License-Identifier: MIT
// A field whose card is chosen from outside the emulator: a small text file that names the card
// image in the encoder's field (a path, relative to the field file's folder unless absolute), or
// holds nothing (or is missing) for an empty field. The emulators read it again at every card
// detection, so a test, or a person at the keyboard, swaps cards by rewriting it, as a user swaps
// cards on the encoder. Each card keeps its own image file, saved as with a single card file.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "emulator/card.h"
#include "emulator/encoder.h"

namespace rfenc::emu {

// The most bytes a field file may hold (one path).
inline constexpr std::size_t kMaxFieldFileBytes = 4096;

struct FieldContent {
    std::string cardFile;      // the image of the card in the field; "" when the field is empty
    std::optional<Card> card;  // that card (a missing image gives a new card); none: no card
};

class CardField {
  public:
    explicit CardField(std::string fieldFile) : path_(std::move(fieldFile)) {}

    // What the field holds, when that changed since the last look (the first look always
    // tells); nothing when it did not. A card image that cannot be read leaves the field empty,
    // with the reason in *error.
    std::optional<FieldContent> Look(std::string* error);

  private:
    std::string path_;
    std::optional<std::string> lastText_;  // the field file's text at the last look
};

// An encoder's field that follows a field file: at each card detection (Encoder::OnDetect) the
// card the file names now is put into the field, and where that card is saved is kept. Safe to
// ask for the card file from another thread than the one detecting.
class FollowedField {
  public:
    explicit FollowedField(std::string fieldFile) : field_(std::move(fieldFile)) {}

    // Puts the card the field file names into `encoder` when that changed; a card image that
    // cannot be read is told in *error (and the field is empty).
    void Follow(Encoder& encoder, std::string* error);
    // The image file of the card in the field, "" while the field is empty.
    std::string CardFile() const;

  private:
    mutable std::mutex mutex_;
    CardField field_;
    std::string cardFile_;
};

}  // namespace rfenc::emu
