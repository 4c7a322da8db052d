#include "tools/rfcard/dump_restore.h"

#include "tools/rfcard/exit_codes.h"
#include "tools/rfcard/result_messages.h"

namespace rfcard {

namespace {

enum class AfterFailure { kNextBlock, kNextSector, kStop };

AfterFailure WhatNext(LibraryKind library, const Outcome& outcome) {
    switch (DescribeOutcome(library, outcome).exitCode) {
        case kExitAuthFailed:
            return AfterFailure::kNextSector;
        case kExitRefused:
            return AfterFailure::kNextBlock;
        default:
            return AfterFailure::kStop;
    }
}

// Runs `step` over `blocks` with the failure policy; returns the blocks done and not done.
template <typename StepFn>
void RunBlocks(const std::vector<int>& blocks, LibraryKind library, const ProgressFn& progress,
               StepFn step, std::vector<int>* done, std::vector<int>* notDone,
               std::optional<BlockFailure>* firstFailure) {
    const int total = static_cast<int>(blocks.size());
    std::optional<int> skippedSector;
    bool stopped = false;
    for (int i = 0; i < total; ++i) {
        const int block = blocks[static_cast<std::size_t>(i)];
        if (stopped || skippedSector == SectorOf(block)) {
            notDone->push_back(block);
        } else if (const Outcome outcome = step(block); outcome.ok) {
            done->push_back(block);
        } else {
            notDone->push_back(block);
            if (!*firstFailure) {
                *firstFailure = BlockFailure{block, outcome};
            }
            switch (WhatNext(library, outcome)) {
                case AfterFailure::kNextSector:
                    skippedSector = SectorOf(block);
                    break;
                case AfterFailure::kStop:
                    stopped = true;
                    break;
                case AfterFailure::kNextBlock:
                    break;
            }
        }
        if (progress) {
            progress(i + 1, total);
        }
    }
}

}  // namespace

DumpResult DumpCard(CardSession& session, LibraryKind library, const ProgressFn& progress) {
    DumpResult result;
    std::vector<int> blocks(kBlocks);
    for (int b = 0; b < kBlocks; ++b) {
        blocks[static_cast<std::size_t>(b)] = b;
    }
    std::vector<int> read;
    RunBlocks(
        blocks, library, progress,
        [&](int block) {
            Block data{};
            const Outcome outcome = session.Read(block, &data);
            if (outcome.ok) {
                PutBlock(&result.image, block, data);
                result.present[static_cast<std::size_t>(block)] = true;
            }
            return outcome;
        },
        &read, &result.missing, &result.firstFailure);
    return result;
}

std::vector<int> RestorePlan(bool includeTrailers) {
    std::vector<int> plan;
    for (int sector = 0; sector < kSectors; ++sector) {
        for (int i = 0; i < kBlocksPerSector; ++i) {
            const int block = sector * kBlocksPerSector + i;
            if (block == 0 || (IsTrailer(block) && !includeTrailers)) {
                continue;
            }
            plan.push_back(block);
        }
    }
    return plan;
}

RestoreResult RestoreCard(CardSession& session, LibraryKind library, const CardImage& image,
                          bool includeTrailers, const ProgressFn& progress) {
    RestoreResult result;
    RunBlocks(
        RestorePlan(includeTrailers), library, progress,
        [&](int block) { return session.Write(block, BlockOf(image, block)); }, &result.written,
        &result.notWritten, &result.firstFailure);
    return result;
}

}  // namespace rfcard
