// SPDX-License-Identifier: MIT
// card.issue and card.format: whole-card runs that write, each block verified.
#include "tools/cardkit/run/format_card.h"
#include "tools/cardkit/run/issue_card.h"
#include "tools/cardkit/text/hex.h"
#include "tools/rfencd/core/settings.h"
#include "tools/rfencd/service/card_run.h"
#include "tools/rfencd/service/key_store.h"
#include "tools/rfencd/service/method_table.h"
#include "tools/rfencd/service/templates.h"

namespace rfencd {

namespace {

// The key file's named keys and the template's own (the template's win a name both hold).
cardkit::NamedKeys KeysFor(const cardkit::NamedKeys& service, const cardkit::NamedKeys& own) {
    cardkit::NamedKeys keys;
    for (const cardkit::NamedKeys* source : {&service, &own}) {
        for (const std::string& name : source->Names()) {
            keys.Set(name, *source->Find(name));
        }
    }
    return keys;
}

bool AllDone(const cardkit::RunReport& report) {
    return report.failures.empty() &&
           report.Blocks(cardkit::BlockState::kDone).size() == report.blocks.size();
}

}  // namespace

Answer IssueCard(CallContext& call, const RequestParams& params) {
    Failure failure;
    auto file = TemplateOf(params, call.service.settings, &failure);
    if (!file) {
        return failure;
    }
    const cardkit::NamedKeys keys = KeysFor(call.service.keys.Named(), file->keys);
    const cardkit::KeyType usedType = params.keyType.value_or(cardkit::KeyType::kA);
    const std::vector<std::string> problems =
        cardkit::CheckTemplate(file->card, keys, usedType, params.force);
    if (!problems.empty()) {
        std::string text;
        for (const std::string& problem : problems) {
            text += (text.empty() ? "" : "; ") + problem;
        }
        return Failure{code::kInvalidParams,
                       "nothing written: the template cannot be issued: " + text +
                           (params.force ? "" : " (params.force writes a trailer that locks out)"),
                       {{"problems", problems}}};
    }
    auto run = CardRun::Begin(call, params, true, &failure);
    if (!run) {
        return failure;
    }
    const cardkit::RunReport report = cardkit::IssueCard(run->Session(), file->card, keys, {});
    const std::string serial = cardkit::ToHex(run->Serial().bytes);
    if (!AllDone(report)) {
        return IncompleteRun(call, report, "issue", {{"serial", serial}});
    }
    return Json{{"serial", serial},
                {"written", report.Blocks(cardkit::BlockState::kDone)},
                {"verified", true},
                {"description", file->description}};
}

Answer FormatCard(CallContext& call, const RequestParams& params) {
    Failure failure;
    auto run = CardRun::Begin(call, params, true, &failure);
    if (!run) {
        return failure;
    }
    const cardkit::RunReport report = cardkit::FormatCard(run->Session(), {});
    Json sectors = Json::array();
    int formatted = 0;
    for (int sector = 0; sector < cardkit::kSectors; ++sector) {
        const cardkit::SectorOutcome outcome = cardkit::OutcomeOf(report, sector);
        formatted += outcome == cardkit::SectorOutcome::kFormatted ? 1 : 0;
        sectors.push_back({{"sector", sector},
                           {"result", outcome == cardkit::SectorOutcome::kFormatted ? "formatted"
                                      : outcome == cardkit::SectorOutcome::kPartly  ? "partly"
                                                                                   : "untouched"}});
    }
    const std::string serial = cardkit::ToHex(run->Serial().bytes);
    if (!AllDone(report)) {
        return IncompleteRun(call, report, "format",
                             {{"serial", serial}, {"sectors", sectors}, {"formatted", formatted}});
    }
    return Json{{"serial", serial}, {"sectors", sectors}, {"formatted", formatted}};
}

}  // namespace rfencd
