// SPDX-License-Identifier: MIT
#include "emulator/encoder.h"

namespace rfenc::emu {
namespace {

// Keeps the state of one emulated encoder, so a block can be read or written only after its sector
// was authenticated on the present card. LoadKey fills a slot, Authenticate compares it with the
// card's trailer and sets authSector_, and Read and Write check that value. Removing or replacing
// the card clears authSector_ but leaves the loaded keys in place.
std::size_t TypeIndex(KeyType type) {
    return type == KeyType::kA ? 0 : 1;
}
bool ValidSector(int sector) {
    return sector >= 0 && sector < kSectors;
}

}  // namespace

bool Encoder::LoadKey(int sector, KeyType type, const Key& key) {
    if (!ValidSector(sector)) {
        return false;
    }
    keys_[static_cast<std::size_t>(sector)][TypeIndex(type)] = key;
    return true;
}

bool Encoder::Authenticate(int sector, KeyType type) {
    // Cleared before the checks, so each early return below leaves no sector open.
    authSector_.reset();
    if (!present_ || !ValidSector(sector)) {
        return false;
    }
    const auto& loaded = keys_[static_cast<std::size_t>(sector)][TypeIndex(type)];
    // A slot that was never loaded fails here, before the dereference.
    if (!loaded || *loaded != card_.TrailerKey(sector, type)) {
        return false;
    }
    authSector_ = sector;
    return true;
}

std::optional<Block> Encoder::Read(int block) const {
    // Negative blocks are refused before SectorOf sees them.
    if (!present_ || !authSector_ || block < 0 || SectorOf(block) != *authSector_) {
        return std::nullopt;
    }
    return card_.Read(block);
}

bool Encoder::Write(int block, const Block& data) {
    if (!present_ || !authSector_ || block < 0 || SectorOf(block) != *authSector_) {
        return false;
    }
    return card_.Write(block, data);
}

bool Encoder::Halt() {
    authSector_.reset();
    return present_;
}

std::optional<Serial> Encoder::DetectCard() {
    if (onDetect_) {
        onDetect_(*this);
    }
    if (!present_) {
        return std::nullopt;
    }
    return card_.SerialNumber();
}

void Encoder::SetCardPresent(bool present) {
    present_ = present;
    if (!present) {
        authSector_.reset();
    }
}

void Encoder::SetCard(const Card& card) {
    card_ = card;
    authSector_.reset();
}

}  // namespace rfenc::emu
