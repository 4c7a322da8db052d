// SPDX-License-Identifier: MIT
#include "tools/cardkit/run/issue_card.h"

#include <algorithm>

#include "tools/cardkit/run/block_runner.h"

namespace cardkit {

std::optional<Block> TemplateTrailer(const CardTemplate& card, int sector, const NamedKeys& keys) {
    const auto& wanted = card.trailers[static_cast<std::size_t>(sector)];
    if (!wanted) {
        return std::nullopt;
    }
    const Key* keyA = keys.Find(wanted->keyA);
    const Key* keyB = keys.Find(wanted->keyB);
    if (keyA == nullptr || keyB == nullptr) {
        return std::nullopt;
    }
    Block trailer{};
    std::copy(keyA->begin(), keyA->end(), trailer.begin());
    std::copy(wanted->access.begin(), wanted->access.end(), trailer.begin() + kAccessOffset);
    trailer[kAccessOffset + 3] = wanted->userByte;
    std::copy(keyB->begin(), keyB->end(), trailer.begin() + kKeyBOffset);
    return trailer;
}

std::vector<std::string> CheckTemplate(const CardTemplate& card, const NamedKeys& keys,
                                       KeyType usedType, bool allowLockOut) {
    std::vector<std::string> problems;
    for (int block = 0; block < kBlocks; ++block) {
        if (!card.blocks[static_cast<std::size_t>(block)]) {
            continue;
        }
        if (block == 0) {
            problems.push_back(
                "block 0 holds the serial number and maker data and is never written");
        } else if (IsTrailer(block)) {
            problems.push_back("block " + std::to_string(block) +
                               " is a trailer: a template gives sector " +
                               std::to_string(SectorOf(block)) + "'s trailer by its keys' names");
        }
    }
    for (int sector = 0; sector < kSectors; ++sector) {
        const auto& wanted = card.trailers[static_cast<std::size_t>(sector)];
        if (!wanted) {
            continue;
        }
        const std::string where = "sector " + std::to_string(sector) + ": ";
        for (const std::string* name : {&wanted->keyA, &wanted->keyB}) {
            if (keys.Find(*name) == nullptr) {
                problems.push_back(where + "no key named '" + *name + "'");
            }
        }
        const auto trailer = TemplateTrailer(card, sector, keys);
        if (!trailer) {
            continue;
        }
        const TrailerVerdict verdict = CheckTrailer(*trailer, usedType);
        if (verdict.malformed) {
            problems.push_back(where + *verdict.malformed);
        } else if (verdict.lockOut && !allowLockOut) {
            problems.push_back(where + *verdict.lockOut);
        }
    }
    return problems;
}

RunReport IssueCard(CardSession& session, const CardTemplate& card, const NamedKeys& keys,
                    const ProgressFn& progress) {
    std::vector<int> plan;
    for (const int block : RestorePlan(true)) {
        const bool wanted =
            IsTrailer(block) ? card.trailers[static_cast<std::size_t>(SectorOf(block))].has_value()
                             : card.blocks[static_cast<std::size_t>(block)].has_value();
        if (wanted) {
            plan.push_back(block);
        }
    }
    return RunBlocks(plan, session, progress, [&](int block) {
        if (!IsTrailer(block)) {
            return StepOutcome{session.Write(block, *card.blocks[static_cast<std::size_t>(block)]),
                               std::nullopt};
        }
        const auto trailer = TemplateTrailer(card, SectorOf(block), keys);
        if (!trailer) {
            return StepOutcome{std::nullopt, "sector " + std::to_string(SectorOf(block)) +
                                                 ": trailer not written: a key name is not known"};
        }
        return StepOutcome{session.Write(block, *trailer), std::nullopt};
    });
}

}  // namespace cardkit
