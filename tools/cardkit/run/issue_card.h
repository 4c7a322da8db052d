// SPDX-License-Identifier: MIT
// Issuing a card from a template (card/card_template.h: the data blocks to write and, per sector,
// the trailer to put in, its keys named). Every block is written and verified as a restore writes
// it: per sector the data blocks first and the
// trailer last, so the old key opens the sector until its last block, and a trailer is verified
// by opening the sector with its new key.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/cardkit/card/card_template.h"
#include "tools/cardkit/run/dump_restore.h"

namespace cardkit {

// What keeps a template from being issued, found before anything is sent, each naming its block
// or sector: block 0 or a trailer among the data blocks, a key name not known, malformed access
// bytes, and (unless `allowLockOut`) a trailer after which `usedType` could no longer rewrite it.
std::vector<std::string> CheckTemplate(const CardTemplate& card, const NamedKeys& keys,
                                       KeyType usedType, bool allowLockOut);

// The trailer a template gives `sector`; nothing when it gives none or names an unknown key.
std::optional<Block> TemplateTrailer(const CardTemplate& card, int sector, const NamedKeys& keys);

// Writes and verifies what the template holds; what CheckTemplate finds is the caller's to refuse
// first. Blocks the template leaves out are not touched and not in the report.
RunReport IssueCard(CardSession& session, const CardTemplate& card, const NamedKeys& keys,
                    const ProgressFn& progress);

}  // namespace cardkit
