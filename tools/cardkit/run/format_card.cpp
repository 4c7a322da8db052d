// SPDX-License-Identifier: MIT
#include "tools/cardkit/run/format_card.h"

#include <algorithm>

#include "tools/cardkit/card/access_bits.h"
#include "tools/cardkit/card/key_source.h"
#include "tools/cardkit/run/block_runner.h"

namespace cardkit {

Block FactoryTrailer() {
    Block trailer{};
    const AccessBytes access = EncodeAccessBits(kFactoryAccess);
    std::copy(kTransportKey.begin(), kTransportKey.end(), trailer.begin());
    std::copy(access.begin(), access.end(), trailer.begin() + kAccessOffset);
    trailer[kAccessOffset + 3] = 0x69;  // the factory's user byte
    std::copy(kTransportKey.begin(), kTransportKey.end(), trailer.begin() + kKeyBOffset);
    return trailer;
}

RunReport FormatCard(CardSession& session, const ProgressFn& progress) {
    // RestorePlan(true) is the order a format needs too: data blocks, then the trailer.
    return RunBlocks(RestorePlan(true), session, progress, [&](int block) {
        const Block data = IsTrailer(block) ? FactoryTrailer() : Block{};
        return StepOutcome{session.Write(block, data), std::nullopt};
    });
}

SectorOutcome OutcomeOf(const RunReport& report, int sector) {
    int done = 0;
    int planned = 0;
    for (const BlockReport& b : report.blocks) {
        if (SectorOf(b.block) == sector) {
            ++planned;
            done += b.state == BlockState::kDone ? 1 : 0;
        }
    }
    if (done == 0) {
        return SectorOutcome::kUntouched;
    }
    return done == planned ? SectorOutcome::kFormatted : SectorOutcome::kPartly;
}

}  // namespace cardkit
