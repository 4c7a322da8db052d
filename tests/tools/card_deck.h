// SPDX-License-Identifier: MIT
// A deck of cards behind the CardLibrary interface, for the runs that wait for cards and go from
// one card to the next: the cards (each with the keys its trailers hold), the one in the field,
// and a hook called at every card detection that may change it, as a user at the desk does.
// Results are the ones the library of `kind` gives; nothing is loaded.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "tools/cardkit/card/card_image.h"
#include "tools/cardkit/library/card_library.h"

namespace cardkit::test {

class CardDeck : public CardLibrary {
  public:
    static constexpr int kNoCard = -1;
    static constexpr int kLineFailure = -2;  // the detection's exchange fails
    static constexpr int kLinkGone = -3;     // the link is gone (corvex: not open)

    explicit CardDeck(LibraryKind kind = LibraryKind::kPendrel) : kind_(kind) {}

    // A new card of that serial: block 0 with it, the transport keys in every trailer.
    static CardImage NewCard(std::array<std::uint8_t, 4> serial) {
        CardImage image{};
        std::copy(serial.begin(), serial.end(), image.begin());
        for (int s = 0; s < kSectors; ++s) {
            Block trailer{};
            std::copy(kTransportKey.begin(), kTransportKey.end(), trailer.begin());
            std::copy(kTransportAccess.begin(), kTransportAccess.end(), trailer.begin() + 6);
            std::copy(kTransportKey.begin(), kTransportKey.end(), trailer.begin() + 10);
            PutBlock(&image, TrailerOf(s), trailer);
        }
        return image;
    }

    std::vector<CardImage> cards;
    int inField = kNoCard;  // an index of `cards`, or one of the constants above
    // Called before each detection with its number (from 1).
    std::function<void(CardDeck&, int detection)> onDetect;
    int detections = 0;
    int beeps = 0;

    LibraryKind Kind() const override { return kind_; }
    Outcome Open(int) override { return Outcome::Done(Step::kInit, 1); }
    void Close() override {}

    Outcome DetectCard(CardSerial* serial) override {
        ++detections;
        if (onDetect) {
            onDetect(*this, detections);
        }
        authenticated_.reset();
        if (inField == kLinkGone) {
            return Fail(Step::kCard, kind_ == LibraryKind::kCorvex ? 10 : 3);
        }
        if (inField == kLineFailure) {
            return Fail(Step::kCard, kind_ == LibraryKind::kCorvex ? -1 : 4);
        }
        if (inField < 0) {
            return Fail(Step::kCard, kind_ == LibraryKind::kCorvex ? -1 : 1);
        }
        const CardImage& image = cards[static_cast<std::size_t>(inField)];
        std::copy_n(image.begin(), 4, serial->bytes.begin());
        serial->value = 0;
        for (int i = 3; i >= 0; --i) {
            serial->value = serial->value << 8 | image[static_cast<std::size_t>(i)];
        }
        return Outcome::Done(Step::kCard);
    }
    Outcome LoadKey(KeyType type, int sector, const Key& key) override {
        loaded_[static_cast<std::size_t>(sector)][type == KeyType::kA ? 0 : 1] = key;
        return Outcome::Done(Step::kLoadKey);
    }
    Outcome Authenticate(KeyType type, int sector) override {
        authenticated_.reset();
        const auto& key = loaded_[static_cast<std::size_t>(sector)][type == KeyType::kA ? 0 : 1];
        if (inField < 0 || !key) {
            return Refused(Step::kAuthenticate);
        }
        const Block trailer = BlockOf(Current(), TrailerOf(sector));
        const std::size_t at = type == KeyType::kA ? 0 : kKeyBOffset;
        if (!std::equal(key->begin(), key->end(),
                        trailer.begin() + static_cast<std::ptrdiff_t>(at))) {
            return Refused(Step::kAuthenticate);
        }
        authenticated_ = sector;
        return Outcome::Done(Step::kAuthenticate);
    }
    Outcome ReadBlock(int block, Block* data) override {
        if (inField < 0 || authenticated_ != SectorOf(block)) {
            return Refused(Step::kRead);
        }
        *data = BlockOf(Current(), block);
        if (IsTrailer(block)) {
            std::fill_n(data->begin(), kKeySize, std::uint8_t{0});  // a card hides key A
        }
        return Outcome::Done(Step::kRead);
    }
    Outcome WriteBlock(int block, const Block& data) override {
        if (inField < 0 || block == 0 || authenticated_ != SectorOf(block)) {
            return Refused(Step::kWrite);
        }
        PutBlock(&Current(), block, data);
        return Outcome::Done(Step::kWrite);
    }
    Outcome Beep(int) override {
        ++beeps;
        return Outcome::Done(Step::kBeep);
    }

  private:
    CardImage& Current() { return cards[static_cast<std::size_t>(inField)]; }
    Outcome Fail(Step step, std::int64_t code) const { return Outcome::Failed(step, code); }
    Outcome Refused(Step step) const {
        return Outcome::Failed(step, kind_ == LibraryKind::kCorvex ? -1 : 1);
    }

    LibraryKind kind_;
    std::optional<int> authenticated_;
    std::array<std::array<std::optional<Key>, 2>, kSectors> loaded_{};
};

}  // namespace cardkit::test
