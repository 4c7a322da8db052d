// SPDX-License-Identifier: MIT
// The USB encoder library (and its COM-port device and lock codes) behind CardLibrary.
#pragma once

#include "tools/cardkit/library/card_library.h"
#include "tools/cardkit/library/exports.h"

namespace cardkit {

class PendrelLibrary final : public CardLibrary {
  public:
    explicit PendrelLibrary(const PendrelExports& exports) : exports_(exports) {}
    ~PendrelLibrary() override { Close(); }
    PendrelLibrary(const PendrelLibrary&) = delete;
    PendrelLibrary& operator=(const PendrelLibrary&) = delete;

    LibraryKind Kind() const override { return LibraryKind::kPendrel; }
    Outcome Open(int portIndex) override;
    void Close() override;
    Outcome DetectCard(CardSerial* serial) override;
    Outcome LoadKey(KeyType type, int sector, const Key& key) override;
    Outcome Authenticate(KeyType type, int sector) override;
    Outcome ReadBlock(int block, Block* data) override;
    Outcome WriteBlock(int block, const Block& data) override;
    Outcome Beep(int units) override;
    Outcome Display(std::int32_t number) override;
    Outcome Lock(bool plain, const LockCode& code, LockCode* lockBytes) override;
    Outcome ComOpen(int portIndex) override;
    Outcome ComGet(const std::vector<std::uint8_t>& request, int replyLength,
                   std::vector<std::uint8_t>* reply) override;
    Outcome ComSend(const std::vector<std::uint8_t>& header, const std::vector<std::uint8_t>& data,
                    std::vector<std::uint8_t>* answer) override;

  private:
    PendrelExports exports_;
    ReaderHandle handle_ = 0;
    std::intptr_t comHandle_ = -1;
};

// The header byte after which the COM-port device's data block is always 10 bytes long.
inline constexpr std::uint8_t kFixedBlockHeader = 0xC5;
inline constexpr std::size_t kFixedBlockLength = 10;

}  // namespace cardkit
