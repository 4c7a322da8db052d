// The issuing flow on one card: detect the card, load the sector's key, authenticate the sector,
// then read or write its blocks. A sector stays authenticated for the blocks that follow in it;
// after any failure the next block starts over from card detection, as a card that refused
// authentication has to be found again.
#pragma once

#include <optional>

#include "tools/rfcard/card_library.h"
#include "tools/rfcard/key_source.h"

namespace rfcard {

class CardSession {
  public:
    CardSession(CardLibrary& library, const SectorKeys& keys, KeyType keyType)
        : library_(library), keys_(keys), keyType_(keyType) {}

    // Detects the card (rf_card) and remembers that it is selected.
    Outcome Detect(CardSerial* serial);
    Outcome Read(int block, Block* data);
    Outcome Write(int block, const Block& data);

    // The serial of the last successful detection.
    const std::optional<CardSerial>& Serial() const { return serial_; }

  private:
    Outcome EnterSector(int sector);
    void Forget();

    CardLibrary& library_;
    const SectorKeys& keys_;
    KeyType keyType_;
    bool selected_ = false;
    std::optional<int> sector_;
    std::optional<CardSerial> serial_;
};

}  // namespace rfcard
