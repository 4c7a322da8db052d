// Reading the whole card into an image and writing an image back onto a card.
//
// After a failure the run goes on where that makes sense: a sector whose key is refused is
// skipped as a whole, a block the card refuses is skipped; no card, a failed exchange or a closed
// link ends the run. Every block read or written up to then is kept and reported.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "tools/rfcard/card_image.h"
#include "tools/rfcard/session.h"

namespace rfcard {

// Called after each block with the number of blocks handled so far and the total.
using ProgressFn = std::function<void(int done, int total)>;

struct BlockFailure {
    int block;
    Outcome outcome;
};

struct DumpResult {
    CardImage image{};
    BlockMask present{};
    std::vector<int> missing;  // blocks not read, in order
    std::optional<BlockFailure> firstFailure;
    int BlocksRead() const { return static_cast<int>(kBlocks - missing.size()); }
};

DumpResult DumpCard(CardSession& session, LibraryKind library, const ProgressFn& progress);

// The blocks a restore writes, in order: per sector its data blocks, then (only when asked)
// its trailer, so that a new key takes effect after the sector's data is written. Block 0 (the
// maker's block) is never written.
std::vector<int> RestorePlan(bool includeTrailers);

struct RestoreResult {
    std::vector<int> written;
    std::vector<int> notWritten;  // planned but not written
    std::optional<BlockFailure> firstFailure;
};

RestoreResult RestoreCard(CardSession& session, LibraryKind library, const CardImage& image,
                          bool includeTrailers, const ProgressFn& progress);

}  // namespace rfcard
