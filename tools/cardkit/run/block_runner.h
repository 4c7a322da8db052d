// SPDX-License-Identifier: MIT
// Runs one step per block over a list of blocks, with the policy dump, restore and format share:
// after a key refusal the rest of that sector is skipped, after a refused block the next block
// follows, any other failure ends the run. Each block's report says what happened to it.
#pragma once

#include <optional>
#include <string>
#include <vector>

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

}  // namespace cardkit
