// SPDX-License-Identifier: MIT
// The library as a request's run sees it: every call goes through to the encoder's library, and
// the blocks a write was sent for are noted, so that a run the encoder stopped answering in can
// tell whether the card may have changed (a write sent, its verification not done: the outcome
// is unknown) or not (nothing sent, or only reads).
#pragma once

#include <set>

#include "tools/cardkit/library/card_library.h"

namespace rfencd {

class WatchedLibrary : public cardkit::CardLibrary {
  public:
    explicit WatchedLibrary(cardkit::CardLibrary& inner) : inner_(inner) {}

    // Forgets the blocks noted (a new request).
    void Reset() { writesSent_.clear(); }
    // Whether a write was sent to `block` since Reset().
    bool WriteSent(int block) const { return writesSent_.count(block) != 0; }
    bool AnyWriteSent() const { return !writesSent_.empty(); }

    cardkit::LibraryKind Kind() const override { return inner_.Kind(); }
    cardkit::Outcome Open(int portIndex) override { return inner_.Open(portIndex); }
    void Close() override { inner_.Close(); }
    cardkit::Outcome DetectCard(cardkit::CardSerial* serial) override {
        return inner_.DetectCard(serial);
    }
    cardkit::Outcome LoadKey(cardkit::KeyType type, int sector, const cardkit::Key& key) override {
        return inner_.LoadKey(type, sector, key);
    }
    cardkit::Outcome Authenticate(cardkit::KeyType type, int sector) override {
        return inner_.Authenticate(type, sector);
    }
    cardkit::Outcome ReadBlock(int block, cardkit::Block* data) override {
        return inner_.ReadBlock(block, data);
    }
    cardkit::Outcome WriteBlock(int block, const cardkit::Block& data) override {
        writesSent_.insert(block);
        return inner_.WriteBlock(block, data);
    }
    cardkit::Outcome Beep(int units) override { return inner_.Beep(units); }
    cardkit::Outcome SetClock(std::string* sent) override { return inner_.SetClock(sent); }
    cardkit::Outcome Status(std::string* text) override { return inner_.Status(text); }
    cardkit::Outcome Display(std::int32_t number) override { return inner_.Display(number); }
    cardkit::Outcome Lock(bool plain, const cardkit::LockCode& code,
                          cardkit::LockCode* lockBytes) override {
        return inner_.Lock(plain, code, lockBytes);
    }

  private:
    cardkit::CardLibrary& inner_;
    std::set<int> writesSent_;
};

}  // namespace rfencd
