// SPDX-License-Identifier: MIT
// A key check: which of the run's keys opens each sector, as key A and as key B. Each sector is
// authenticated anew with every key of each type in turn until one opens it; nothing is read or
// written. Reports name a key by where it came from (KeyOrigin), never by its bytes.
#pragma once

#include <array>
#include <optional>

#include "tools/cardkit/run/dump_restore.h"

namespace cardkit {

struct SectorKeys {
    bool checkedA = false, checkedB = false;  // keys of that type were there to try
    std::optional<KeyCandidate> keyA, keyB;   // the key that opened the sector, if one did
};

struct KeyTable {
    std::array<SectorKeys, kSectors> sectors{};
    std::optional<BlockFailure> stoppedBy;  // what ended the check early (no card, the line)
    int Found() const;                      // sector keys found, A and B counted apart
    int Checked() const;                    // sector keys looked for
};

// `only`: check keys of that type only. Progress counts sector and key type pairs.
KeyTable CheckKeys(CardSession& session, const KeyRing& keys, std::optional<KeyType> only,
                   const ProgressFn& progress);

}  // namespace cardkit
