// SPDX-License-Identifier: MIT
// keys: which of the keys given opens each sector, as key A and as key B (a key check).
#include <cstdio>

#include "tools/cardkit/run/key_check.h"
#include "tools/rfcard/cli/exit_codes.h"
#include "tools/rfcard/commands/card_run.h"
#include "tools/rfcard/commands/command_env.h"
#include "tools/rfcard/commands/commands.h"

namespace rfcard {

namespace {

// What a cell of the table says: where the key that opened the sector came from.
std::string Cell(bool checked, const std::optional<KeyCandidate>& opener, bool stopped) {
    if (opener) {
        return opener->origin.Text();
    }
    return checked ? "-" : stopped ? "(not checked)" : "(no key given)";
}

void AddCell(JsonObject& entry, std::string_view name, const std::optional<KeyCandidate>& opener) {
    if (opener) {
        entry.Add(name, opener->origin.Text());
    } else {
        entry.AddNull(name);
    }
}

}  // namespace

int RunKeys(CommandEnv& env) {
    CardRun run(env);
    // A key list's keys are tried as key A and as key B, as a key check does.
    if (const int code = run.LoadKeys(nullptr, true); code != kExitOk) {
        return code;
    }
    if (const int code = run.Start(); code != kExitOk) {
        return code;
    }
    KeyTable table;
    {
        ProgressBar bar(stderr, ProgressWanted(env), "keys   ");
        const std::optional<KeyType> only =
            env.line.keyTypeGiven ? std::optional(env.line.keyType) : std::nullopt;
        table = CheckKeys(run.Session(), run.Keys(), only, DrawOn(bar));
    }
    const bool stopped = table.stoppedBy.has_value();
    char head[96];
    std::snprintf(head, sizeof head, "%-6s  %-24s  %s", "sector", "key A", "key B");
    env.output.Line(head);
    std::vector<JsonObject> sectors;
    int sectorsOpened = 0;
    for (int sector = 0; sector < kSectors; ++sector) {
        const SectorKeys& keys = table.sectors[static_cast<std::size_t>(sector)];
        char line[160];
        std::snprintf(line, sizeof line, "%6d  %-24s  %s", sector,
                      Cell(keys.checkedA, keys.keyA, stopped).c_str(),
                      Cell(keys.checkedB, keys.keyB, stopped).c_str());
        env.output.Line(line);
        JsonObject entry;
        entry.Add("sector", sector);
        AddCell(entry, "key_a", keys.keyA);
        AddCell(entry, "key_b", keys.keyB);
        sectors.push_back(entry);
        sectorsOpened += keys.keyA || keys.keyB ? 1 : 0;
    }
    env.output.Fields().AddObjects("sectors", sectors);
    env.output.Fields().Add("found", table.Found());
    env.output.Fields().Add("checked", table.Checked());
    env.output.Line("keys: " + std::to_string(table.Found()) + " of " +
                    std::to_string(table.Checked()) + " sector keys checked found; " +
                    std::to_string(sectorsOpened) + " of 16 sectors open with a key given");
    if (stopped) {
        return FailBlock(env, *table.stoppedBy);
    }
    if (table.Found() == 0) {
        return env.output.Fail(kExitAuthFailed, "none of the keys given opens a sector");
    }
    return kExitOk;
}

}  // namespace rfcard
