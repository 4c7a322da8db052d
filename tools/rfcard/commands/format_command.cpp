// SPDX-License-Identifier: MIT
// format: the card back to its factory state, sector by sector.
#include "tools/cardkit/run/format_card.h"
#include "tools/rfcard/cli/exit_codes.h"
#include "tools/rfcard/commands/card_run.h"
#include "tools/rfcard/commands/command_env.h"
#include "tools/rfcard/commands/confirmation.h"

namespace rfcard {

namespace {

// The first reason a block of `sector` gave for not being written.
std::string ReasonIn(const RunReport& report, int sector) {
    for (const BlockReport& b : report.blocks) {
        if (SectorOf(b.block) == sector && b.state != BlockState::kDone && !b.reason.empty()) {
            return b.reason;
        }
    }
    return "not written";
}

}  // namespace

int RunFormat(CommandEnv& env) {
    const int confirmed = Confirm(env,
                                  "format erases every data block of the card on the encoder and "
                                  "gives every sector the transport keys");
    if (confirmed != kExitOk) {
        return confirmed;
    }
    CardRun run(env);
    if (const int code = run.LoadKeysAndStart(); code != kExitOk) {
        return code;
    }
    RunReport report;
    {
        ProgressBar bar(stderr, ProgressWanted(env), "format ");
        report = FormatCard(run.Session(), DrawOn(bar));
    }
    int formatted = 0;
    std::vector<JsonObject> sectors;
    for (int sector = 0; sector < kSectors; ++sector) {
        const SectorOutcome outcome = OutcomeOf(report, sector);
        const KeyCandidate* opened = run.Session().OpenedWith(sector);
        JsonObject entry;
        entry.Add("sector", sector);
        std::string line = "sector " + std::to_string(sector) + ": ";
        switch (outcome) {
            case SectorOutcome::kFormatted:
                ++formatted;
                line += "formatted";
                entry.Add("result", "formatted");
                break;
            case SectorOutcome::kPartly:
                line += "partly formatted: " + ReasonIn(report, sector);
                entry.Add("result", "partly");
                entry.Add("reason", ReasonIn(report, sector));
                break;
            case SectorOutcome::kUntouched:
                line += "left untouched: " + ReasonIn(report, sector);
                entry.Add("result", "untouched");
                entry.Add("reason", ReasonIn(report, sector));
                break;
        }
        if (opened != nullptr && outcome != SectorOutcome::kUntouched) {
            line += " (opened with " + opened->Text() + ")";
            entry.Add("opened_with", opened->Text());
        }
        env.output.Line(line);
        sectors.push_back(entry);
    }
    env.output.Fields().AddObjects("sectors", sectors);
    ReportBlocks(env, report, "written");
    env.output.Line("format: " + std::to_string(formatted) +
                    " of 16 sectors in the factory state (data zero, transport keys, access "
                    "FF0780)");
    if (formatted == kSectors) {
        return kExitOk;
    }
    if (const auto code = FailFirst(env, report)) {
        return *code;
    }
    return env.output.Fail(kExitPartial,
                           "format incomplete: " + std::to_string(kSectors - formatted) +
                               " sector(s) not in the factory state");
}

}  // namespace rfcard
