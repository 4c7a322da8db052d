// SPDX-License-Identifier: MIT
// Reading the whole card into a dump and writing a dump back onto a card.
//
// After a failure (once the session's retries are spent) the run goes on where that makes sense:
// a sector whose key is refused is skipped as a whole, a block the card refuses is skipped; no
// card or a failed exchange ends the run. Every block read or written up to then is kept and
// reported, block by block.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/cardkit/card/dump_formats.h"
#include "tools/cardkit/card/key_ring.h"
#include "tools/cardkit/run/session.h"

namespace cardkit {

// Called after each block with the number of blocks handled so far and the total.
using ProgressFn = std::function<void(int done, int total)>;

// What happened to one block of a dump, restore or format.
enum class BlockState { kDone, kFailed, kSkipped };
struct BlockReport {
    int block = 0;
    BlockState state = BlockState::kSkipped;
    int attempts = 0;    // 0: not tried
    std::string reason;  // why it failed or was skipped
};

struct RunReport {
    std::vector<BlockReport> blocks;  // in the order handled
    std::vector<BlockFailure> failures;
    std::optional<BlockFailure> stoppedBy;  // the failure that ended the run early
    std::vector<int> Blocks(BlockState state) const;
    std::vector<int> Retried() const;  // done after more than one attempt
    const BlockFailure* FirstFailure() const { return failures.empty() ? nullptr : &failures[0]; }
};

struct DumpResult {
    CardDump dump;  // blocks read; keys: the ones that opened each sector
    RunReport report;
    std::vector<int> Missing() const;
    int BlocksRead() const;
};

// Reads every block. The key that opened a sector is put into the dump's trailer (a card shows
// key A as zeros), so the file holds the card as it is.
DumpResult DumpCard(CardSession& session, const ProgressFn& progress);

// The blocks a restore writes, in order: per sector its data blocks, then (only when asked)
// its trailer, so that a new key takes effect after the sector's data is written. Block 0 (the
// maker's block) is never written.
std::vector<int> RestorePlan(bool includeTrailers);

struct RestoreSettings {
    bool includeTrailers = false;
    bool force = false;                 // write trailers that lock the used key out
    KeyType checkedType = KeyType::kA;  // the key type the trailers were checked for
    Hints hints{};                      // giveKeyA and forceTrailer are added to reasons
};

// Trailer problems found before anything is sent: malformed access bytes (never written) and
// lock-outs (written only when forced). Each message names the sector.
struct TrailerProblems {
    std::vector<std::string> malformed;
    std::vector<std::string> lockOuts;
};
TrailerProblems CheckImageTrailers(const CardDump& image, KeyType usedType);

// The trailer to write for `sector`: the image's access bytes; key A from the key that opened
// the sector, else the first known key A, else the image's when it is not zeros; key B from the
// image unless it holds zeros, then from the keys. Nothing, with the reason, when key A is not
// known (with `giveKeyA` added). `notes` gets what was filled in and from where (never a key).
std::optional<Block> TrailerToWrite(const CardDump& image, int sector, const KeyRing& keys,
                                    const KeyCandidate* opened, std::string* reason,
                                    std::vector<std::string>* notes,
                                    const std::string& giveKeyA = "");

RunReport RestoreCard(CardSession& session, const CardDump& image, const KeyRing& keys,
                      const RestoreSettings& settings, std::vector<std::string>* notes,
                      const ProgressFn& progress);

}  // namespace cardkit
