// SPDX-License-Identifier: MIT
// Returning a card to its factory state: every data block zero (block 0, the maker's, stays),
// every trailer the factory trailer. Sectors are opened with the keys the run knows; a sector
// none of them opens is left as it is and reported.
#pragma once

#include "tools/cardkit/run/dump_restore.h"

namespace cardkit {

// FFFFFFFFFFFF FF0780 69 FFFFFFFFFFFF: transport keys, data blocks 000, trailer 001.
Block FactoryTrailer();

// Per sector, data blocks first and the trailer last, so the old key opens the sector until
// its last block.
RunReport FormatCard(CardSession& session, const ProgressFn& progress);

enum class SectorOutcome { kFormatted, kPartly, kUntouched };
SectorOutcome OutcomeOf(const RunReport& report, int sector);

}  // namespace cardkit
