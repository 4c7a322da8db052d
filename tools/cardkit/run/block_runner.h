// SPDX-License-Identifier: MIT
// Runs one step per block over a list of blocks, with the policy dump, restore and format share:
// after a key refusal the rest of that sector is skipped, after a refused block the next block
// follows, any other failure ends the run. Each block's report says what happened to it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/cardkit/card/access_bits.h"
#include "tools/cardkit/library/fault.h"
#include "tools/cardkit/run/dump_restore.h"

namespace cardkit {

struct StepOutcome {
    std::optional<BlockFailure> failure;
    std::optional<std::string> skip;  // not tried, and why
};

template <typename StepFn>
RunReport RunBlocks(const std::vector<int>& blocks, CardSession& session,
                    const ProgressFn& progress, StepFn step) {
    RunReport report;
    const int total = static_cast<int>(blocks.size());
    std::optional<int> skippedSector;
    std::string skippedWhy;
    for (int i = 0; i < total; ++i) {
        const int block = blocks[static_cast<std::size_t>(i)];
        BlockReport entry;
        entry.block = block;
        if (report.stoppedBy) {
            entry.reason =
                "not reached: the run ended at block " + std::to_string(report.stoppedBy->block);
        } else if (skippedSector == SectorOf(block)) {
            entry.reason = skippedWhy;
        } else {
            StepOutcome outcome = step(block);
            if (outcome.skip) {
                entry.reason = *outcome.skip;
            } else if (!outcome.failure) {
                entry.state = BlockState::kDone;
                entry.attempts = session.LastAttempts();
            } else {
                entry.state = BlockState::kFailed;
                entry.attempts = session.LastAttempts();
                entry.reason = outcome.failure->message;
                report.failures.push_back(*outcome.failure);
                switch (outcome.failure->fault) {
                    case kAuthFailed:
                        skippedSector = SectorOf(block);
                        skippedWhy = "sector " + std::to_string(SectorOf(block)) +
                                     " skipped: no key opened it";
                        break;
                    case kRefused:
                        break;
                    default:
                        report.stoppedBy = *outcome.failure;
                        break;
                }
            }
        }
        report.blocks.push_back(entry);
        if (progress) {
            progress(i + 1, total);
        }
    }
    return report;
}

// The step that writes a trailer made for its sector, as restore and copy write one. When the
// sector opened with the other key type than the one the trailers were checked for, a trailer
// that locks that key out is skipped with the reason (and `forceHint`), unless `force`.
inline StepOutcome WriteTrailer(CardSession& session, int block, const Block& trailer,
                                KeyType checkedType, bool force, const std::string& forceHint) {
    const int sector = SectorOf(block);
    const KeyCandidate* opened = session.OpenedWith(sector);
    if (opened != nullptr && opened->type != checkedType && !force) {
        if (const auto lockOut = CheckTrailer(trailer, opened->type).lockOut) {
            return StepOutcome{std::nullopt,
                               "sector " + std::to_string(sector) +
                                   ": trailer not written: " + *lockOut +
                                   (forceHint.empty() ? std::string() : " (" + forceHint + ")")};
        }
    }
    return StepOutcome{session.Write(block, trailer), std::nullopt};
}

}  // namespace cardkit
