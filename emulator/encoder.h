// SPDX-License-Identifier: MIT
// The encoder's card logic shared by every emulator: loaded keys, the authenticated sector, card
// presence and the card itself. Pure state; no I/O.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "emulator/card.h"

namespace rfenc::emu {

// The key type a mode or selector byte chooses: bit 2 set means key B (4 and its like),
// otherwise key A (0 and its like).
constexpr KeyType KeyTypeFromSelector(std::uint8_t selector) {
    return (selector & 0x04) != 0 ? KeyType::kB : KeyType::kA;
}

class Encoder {
  public:
    explicit Encoder(Card card = Card::New()) : card_(card) {}

    // Loads a key into the encoder (not the card). Refuses a sector outside 0..15.
    bool LoadKey(int sector, KeyType type, const Key& key);
    // Authenticates a sector with the loaded key against the card's trailer. A failed attempt
    // ends any earlier authentication, as on a real card.
    bool Authenticate(int sector, KeyType type);
    // Reads or writes a block of the sector last authenticated; refused otherwise.
    std::optional<Block> Read(int block) const;
    bool Write(int block, const Block& data);
    // Ends the authentication. Refused when no card is in the field.
    bool Halt();
    // The serial number of the card in the field, if any; the detection hook runs first.
    std::optional<Serial> DetectCard();
    // Runs at every card detection before the field is looked at, so that an emulator can put
    // another card into the field first (card_field.h).
    void OnDetect(std::function<void(Encoder&)> hook) { onDetect_ = std::move(hook); }

    bool CardPresent() const { return present_; }
    void SetCardPresent(bool present);
    const Card& GetCard() const { return card_; }
    void SetCard(const Card& card);
    std::optional<int> AuthenticatedSector() const { return authSector_; }

  private:
    Card card_;
    bool present_ = true;
    std::optional<int> authSector_;
    std::array<std::array<std::optional<Key>, 2>, kSectors> keys_{};
    std::function<void(Encoder&)> onDetect_;
};

}  // namespace rfenc::emu
