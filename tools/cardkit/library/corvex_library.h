// SPDX-License-Identifier: MIT
// The serial encoder library behind the CardLibrary interface.
#pragma once

#include <functional>
#include <string>

#include "tools/cardkit/library/card_library.h"
#include "tools/cardkit/library/exports.h"

namespace cardkit {

class CorvexLibrary final : public CardLibrary {
  public:
    // `clockText` gives the 12-character clock text for "now" (tests pass a fixed one).
    explicit CorvexLibrary(const CorvexExports& exports,
                           std::function<std::string()> clockText = nullptr);
    ~CorvexLibrary() override { Close(); }
    CorvexLibrary(const CorvexLibrary&) = delete;
    CorvexLibrary& operator=(const CorvexLibrary&) = delete;

    LibraryKind Kind() const override { return LibraryKind::kCorvex; }
    Outcome Open(int portIndex) override;
    void Close() override;
    Outcome DetectCard(CardSerial* serial) override;
    Outcome LoadKey(KeyType type, int sector, const Key& key) override;
    Outcome Authenticate(KeyType type, int sector) override;
    Outcome ReadBlock(int block, Block* data) override;
    Outcome WriteBlock(int block, const Block& data) override;
    Outcome Beep(int units) override;
    Outcome SetClock(std::string* sent) override;
    Outcome Status(std::string* text) override;

  private:
    CorvexExports exports_;
    std::function<std::string()> clockText_;
    ReaderHandle handle_ = 0;
    bool open_ = false;
};

// The PC's local time as the encoder's clock text: "%y%m%d0%w%H%M", e.g. 031009041435.
std::string PcClockText();

}  // namespace cardkit
