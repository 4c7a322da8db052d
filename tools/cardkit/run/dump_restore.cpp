// SPDX-License-Identifier: MIT
#include "tools/cardkit/run/dump_restore.h"

#include <algorithm>
#include <span>

#include "tools/cardkit/card/access_bits.h"
#include "tools/cardkit/library/fault.h"
#include "tools/cardkit/run/block_runner.h"

namespace cardkit {

namespace {

bool IsZero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

int TrailerBlock(int sector) {
    return sector * kBlocksPerSector + kBlocksPerSector - 1;
}

}  // namespace

std::vector<int> RunReport::Blocks(BlockState state) const {
    std::vector<int> out;
    for (const BlockReport& b : blocks) {
        if (b.state == state) {
            out.push_back(b.block);
        }
    }
    return out;
}

std::vector<int> RunReport::Retried() const {
    std::vector<int> out;
    for (const BlockReport& b : blocks) {
        if (b.state == BlockState::kDone && b.attempts > 1) {
            out.push_back(b.block);
        }
    }
    return out;
}

std::vector<int> DumpResult::Missing() const {
    std::vector<int> out;
    for (int b = 0; b < kBlocks; ++b) {
        if (!dump.present[static_cast<std::size_t>(b)]) {
            out.push_back(b);
        }
    }
    return out;
}

int DumpResult::BlocksRead() const {
    return static_cast<int>(std::count(dump.present.begin(), dump.present.end(), true));
}

DumpResult DumpCard(CardSession& session, const ProgressFn& progress) {
    DumpResult result;
    std::vector<int> blocks(kBlocks);
    for (int b = 0; b < kBlocks; ++b) {
        blocks[static_cast<std::size_t>(b)] = b;
    }
    result.report = RunBlocks(blocks, session, progress, [&](int block) {
        Block data{};
        StepOutcome outcome{session.Read(block, &data), std::nullopt};
        if (!outcome.failure) {
            PutBlock(&result.dump.image, block, data);
            result.dump.present[static_cast<std::size_t>(block)] = true;
        }
        return outcome;
    });
    result.dump.serial = session.Serial() ? std::optional(session.Serial()->bytes) : std::nullopt;
    for (int sector = 0; sector < kSectors; ++sector) {
        const KeyCandidate* opened = session.OpenedWith(sector);
        if (opened == nullptr) {
            continue;
        }
        const auto index = static_cast<std::size_t>(sector);
        const int trailer = TrailerBlock(sector);
        const bool trailerRead = result.dump.present[static_cast<std::size_t>(trailer)];
        const std::size_t offset = opened->type == KeyType::kA ? 0 : kKeyBOffset;
        (opened->type == KeyType::kA ? result.dump.keyA : result.dump.keyB)[index] = opened->key;
        Block block = BlockOf(result.dump.image, trailer);
        // The card shows key A (and a key B it keeps secret) as zeros: put in the key we know.
        if (trailerRead && IsZero(std::span(block).subspan(offset, kKeySize))) {
            std::copy(opened->key.begin(), opened->key.end(), block.begin() + offset);
            PutBlock(&result.dump.image, trailer, block);
        }
    }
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

TrailerProblems CheckImageTrailers(const CardDump& image, KeyType usedType) {
    TrailerProblems problems;
    for (int sector = 0; sector < kSectors; ++sector) {
        const int trailer = TrailerBlock(sector);
        if (!image.present[static_cast<std::size_t>(trailer)]) {
            continue;
        }
        const TrailerVerdict verdict = CheckTrailer(BlockOf(image.image, trailer), usedType);
        const std::string where = "sector " + std::to_string(sector) + ": ";
        if (verdict.malformed) {
            problems.malformed.push_back(where + *verdict.malformed);
        } else if (verdict.lockOut) {
            problems.lockOuts.push_back(where + *verdict.lockOut);
        }
    }
    return problems;
}

std::optional<Block> TrailerToWrite(const CardDump& image, int sector, const KeyRing& keys,
                                    const KeyCandidate* opened, std::string* reason,
                                    std::vector<std::string>* notes, const std::string& giveKeyA) {
    const auto index = static_cast<std::size_t>(sector);
    Block trailer = BlockOf(image.image, TrailerBlock(sector));
    const std::string where = "sector " + std::to_string(sector) + ": ";
    const auto put = [&](std::size_t offset, const Key& key) {
        std::copy(key.begin(), key.end(), trailer.begin() + static_cast<std::ptrdiff_t>(offset));
    };
    // Key A: the key source's, never zeros from the image.
    const KeyCandidate* keyA =
        opened != nullptr && opened->type == KeyType::kA ? opened : keys.First(sector, KeyType::kA);
    if (keyA != nullptr) {
        put(0, keyA->key);
        notes->push_back(where + "key A from " + keyA->origin.Text());
    } else if (image.keyA[index]) {
        put(0, *image.keyA[index]);
        notes->push_back(where + "key A from the image's key list");
    } else if (!IsZero(std::span(trailer).subspan(0, kKeySize))) {
        notes->push_back(where + "key A from the image (no key A given for this sector)");
    } else {
        *reason = where +
                  "trailer not written: key A is not known (the image holds zeros, as a card "
                  "shows key A)" +
                  (giveKeyA.empty() ? std::string() : "; " + giveKeyA);
        return std::nullopt;
    }
    // Key B: the image's, unless it holds zeros (a card may keep key B secret).
    if (IsZero(std::span(trailer).subspan(kKeyBOffset, kKeySize))) {
        const KeyCandidate* keyB = opened != nullptr && opened->type == KeyType::kB
                                       ? opened
                                       : keys.First(sector, KeyType::kB);
        if (keyB != nullptr) {
            put(kKeyBOffset, keyB->key);
            notes->push_back(where + "key B from " + keyB->origin.Text());
        } else if (image.keyB[index]) {
            put(kKeyBOffset, *image.keyB[index]);
            notes->push_back(where + "key B from the image's key list");
        } else {
            notes->push_back(where + "key B written as zeros, as the image holds (no key B given)");
        }
    }
    return trailer;
}

RunReport RestoreCard(CardSession& session, const CardDump& image, const KeyRing& keys,
                      const RestoreSettings& settings, std::vector<std::string>* notes,
                      const ProgressFn& progress) {
    return RunBlocks(RestorePlan(settings.includeTrailers), session, progress, [&](int block) {
        if (!image.present[static_cast<std::size_t>(block)]) {
            return StepOutcome{std::nullopt, "not in the image"};
        }
        if (!IsTrailer(block)) {
            return StepOutcome{session.Write(block, BlockOf(image.image, block)), std::nullopt};
        }
        const int sector = SectorOf(block);
        std::string reason;
        const auto trailer = TrailerToWrite(image, sector, keys, session.OpenedWith(sector),
                                            &reason, notes, settings.hints.giveKeyA);
        if (!trailer) {
            return StepOutcome{std::nullopt, reason};
        }
        return WriteTrailer(session, block, *trailer, settings.checkedType, settings.force,
                            settings.hints.forceTrailer);
    });
}

}  // namespace cardkit
