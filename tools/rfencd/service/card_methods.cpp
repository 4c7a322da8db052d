// SPDX-License-Identifier: MIT
// card.detect, card.read, card.write and card.dump: one block at a time, or the whole card read.
#include "tools/cardkit/card/access_bits.h"
#include "tools/cardkit/card/card_image.h"
#include "tools/cardkit/text/hex.h"
#include "tools/rfencd/core/settings.h"
#include "tools/rfencd/service/card_run.h"
#include "tools/rfencd/service/method_table.h"
#include "tools/rfencd/service/watched_library.h"

namespace rfencd {

namespace {

std::string TrailerWhere(int block) {
    return "block " + std::to_string(block) + " (trailer of sector " +
           std::to_string(cardkit::SectorOf(block)) + "): ";
}

}  // namespace

Answer DetectCard(CallContext& call, const RequestParams& params) {
    Failure failure;
    auto run = CardRun::Begin(call, params, false, &failure);
    if (!run) {
        return failure;
    }
    return Json{{"serial", cardkit::ToHex(run->Serial().bytes)}, {"value", run->Serial().value}};
}

Answer ReadBlock(CallContext& call, const RequestParams& params) {
    Failure failure;
    auto run = CardRun::Begin(call, params, true, &failure);
    if (!run) {
        return failure;
    }
    cardkit::Block data{};
    if (const auto failed = run->Session().Read(params.block, &data)) {
        return FailureOf(*failed);
    }
    Json result = {{"block", params.block},
                   {"data", MaskedBlockHex(data, params.block)},
                   {"masked", cardkit::IsTrailer(params.block)},
                   {"attempts", run->Session().LastAttempts()}};
    cardkit::WipeAll(data);
    return result;
}

Answer WriteBlock(CallContext& call, const RequestParams& params) {
    const int block = params.block;
    if (block == 0) {
        return Failure{code::kInvalidParams,
                       "block 0 holds the serial number and maker data and is never written"};
    }
    std::optional<cardkit::KeyType> onlyType;
    if (cardkit::IsTrailer(block)) {
        if (!call.service.settings.allowInlineKeys) {
            return Failure{code::kNotAllowed,
                           TrailerWhere(block) +
                               "a trailer's data holds keys, and the administrator has not "
                               "allowed keys in requests; card.issue writes trailers whose keys "
                               "are named"};
        }
        // Only keys of the type the trailer was checked for write it (key A unless asked).
        onlyType = params.keyType.value_or(cardkit::KeyType::kA);
        const cardkit::TrailerVerdict verdict = cardkit::CheckTrailer(*params.data, *onlyType);
        if (verdict.malformed) {
            return Failure{code::kInvalidParams,
                           TrailerWhere(block) + *verdict.malformed + "; not written"};
        }
        if (verdict.lockOut && !params.force) {
            return Failure{code::kInvalidParams,
                           TrailerWhere(block) + "warning: " + *verdict.lockOut +
                               ". This can lock you out of the sector for good; not written "
                               "(params.force writes it anyway)"};
        }
    }
    Failure failure;
    auto run = CardRun::Begin(call, params, true, &failure, onlyType);
    if (!run) {
        return failure;
    }
    if (const auto failed = run->Session().Write(block, *params.data)) {
        return WriteFailure(call, *failed, {});
    }
    // The data is not echoed: a trailer carries keys.
    return Json{{"block", block}, {"verified", true}, {"attempts", run->Session().LastAttempts()}};
}

Answer DumpCard(CallContext& call, const RequestParams& params) {
    Failure failure;
    auto run = CardRun::Begin(call, params, true, &failure);
    if (!run) {
        return failure;
    }
    const cardkit::DumpResult result = cardkit::DumpCard(run->Session(), {});
    if (result.BlocksRead() == 0) {
        return FailureOf(*result.report.FirstFailure());
    }
    Json blocks = Json::array();
    for (int block = 0; block < cardkit::kBlocks; ++block) {
        blocks.push_back(
            result.dump.present[static_cast<std::size_t>(block)]
                ? Json(MaskedBlockHex(cardkit::BlockOf(result.dump.image, block), block))
                : Json());
    }
    const std::vector<int> missing = result.Missing();
    const auto& stopped = result.report.stoppedBy;
    if (stopped &&
        (stopped->fault == cardkit::kCommFailure || stopped->fault == cardkit::kUnavailable)) {
        // The encoder stopped answering: a plain failure, the blocks read so far counted.
        Failure silent = FailureOf(*stopped);
        silent.data["blocksRead"] = result.BlocksRead();
        return silent;
    }
    Json dump = {{"serial", cardkit::ToHex(run->Serial().bytes)},
                 {"blocks", blocks},
                 {"missing", missing},
                 {"openedWith", run->OpenedWith()}};
    if (missing.empty()) {
        return dump;
    }
    const cardkit::BlockFailure* first = result.report.FirstFailure();
    Failure partial{code::kPartial,
                    "dump incomplete: " + std::to_string(result.BlocksRead()) +
                        " of 64 blocks read" +
                        (first != nullptr ? "; first failure: " + first->message : std::string()),
                    std::move(dump)};
    return partial;
}

}  // namespace rfencd
