// SPDX-License-Identifier: MIT
#include "tools/cardkit/run/key_check.h"

namespace cardkit {

int KeyTable::Found() const {
    int found = 0;
    for (const SectorKeys& s : sectors) {
        found += (s.keyA ? 1 : 0) + (s.keyB ? 1 : 0);
    }
    return found;
}

int KeyTable::Checked() const {
    int checked = 0;
    for (const SectorKeys& s : sectors) {
        checked += (s.checkedA ? 1 : 0) + (s.checkedB ? 1 : 0);
    }
    return checked;
}

KeyTable CheckKeys(CardSession& session, const KeyRing& keys, std::optional<KeyType> only,
                   const ProgressFn& progress) {
    KeyTable table;
    const int total = kSectors * (only ? 1 : 2);
    int done = 0;
    for (int sector = 0; sector < kSectors; ++sector) {
        for (const KeyType type : {KeyType::kA, KeyType::kB}) {
            if (only && *only != type) {
                continue;
            }
            SectorKeys& entry = table.sectors[static_cast<std::size_t>(sector)];
            const bool haveKeys = !keys.Candidates(sector, type).empty();
            if (haveKeys && !table.stoppedBy) {
                (type == KeyType::kA ? entry.checkedA : entry.checkedB) = true;
                std::optional<KeyCandidate> opener;
                if (auto failure = session.OpenSector(sector, type, &opener)) {
                    // A refused key is what a check finds out; anything else ends it.
                    if (failure->fault != kAuthFailed) {
                        table.stoppedBy = std::move(failure);
                        (type == KeyType::kA ? entry.checkedA : entry.checkedB) = false;
                    }
                } else {
                    (type == KeyType::kA ? entry.keyA : entry.keyB) = std::move(opener);
                }
            }
            ++done;
            if (progress) {
                progress(done, total);
            }
        }
    }
    return table;
}

}  // namespace cardkit
