// SPDX-License-Identifier: MIT
// Raw 1024-byte card image files (block i at offset 16 * i), as common dump tools write them.
#pragma once

#include <span>
#include <string>

#include "emulator/card.h"

namespace rfenc::emu {

enum class CardFileStatus { kLoaded, kMissing, kBadSize, kUnreadable };

struct CardFileResult {
    CardFileStatus status;
    std::optional<Card> card;  // set when kLoaded
};

CardFileResult LoadCardFile(const std::string& path);

// Loads the card from path; a missing file gives a new card. Fails (with a message in *error) on
// a file of the wrong size or one that cannot be read, so that a user's file is never replaced.
std::optional<Card> LoadOrCreateCard(const std::string& path, std::string* error);

// Writes a whole file atomically: a temporary file in the same folder, then a rename over path.
bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> data,
                         std::string* error);

// Saves atomically: writes a temporary file in the same folder, then renames it over path.
bool SaveCardFile(const std::string& path, const Card& card, std::string* error);

}  // namespace rfenc::emu
