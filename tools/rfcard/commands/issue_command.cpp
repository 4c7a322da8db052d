// SPDX-License-Identifier: MIT
// issue --template FILE [--count N]: cards issued from a template one after another, each a card
// not yet seen in the run, with a line per card and a summary.
#include <cstdio>
#include <optional>

#include "tools/cardkit/card/template_json.h"
#include "tools/cardkit/run/issue_batch.h"
#include "tools/cardkit/text/hex.h"
#include "tools/rfcard/cli/exit_codes.h"
#include "tools/rfcard/cli/stop_signals.h"
#include "tools/rfcard/commands/card_run.h"
#include "tools/rfcard/commands/command_env.h"
#include "tools/rfcard/commands/commands.h"
#include "tools/rfcard/commands/confirmation.h"

namespace rfcard {

namespace {

std::string Millis(std::chrono::milliseconds time) {
    return std::to_string(time.count()) + " ms";
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += "\n  " + line;
    }
    return text;
}

// The template's own keys join the key file's names; a name given by both is refused.
bool AddTemplateKeys(const TemplateFile& file, NamedKeys* named, std::string* error) {
    for (const std::string& name : file.keys.Names()) {
        if (named->Find(name) != nullptr) {
            *error = "the key name '" + name + "' is given by the template and by the key file";
            return false;
        }
        named->Set(name, *file.keys.Find(name));
    }
    return true;
}

int SectorsWithTrailers(const CardTemplate& card) {
    int sectors = 0;
    for (const auto& trailer : card.trailers) {
        sectors += trailer ? 1 : 0;
    }
    return sectors;
}

JsonObject CardJson(const CardIssue& issue) {
    JsonObject entry;
    entry.Add("card", issue.index);
    entry.Add("serial", ToHex(issue.serial.bytes));
    entry.Add("result", issue.Issued() ? "issued" : "failed");
    entry.Add("blocks_written", static_cast<int>(issue.report.Blocks(BlockState::kDone).size()));
    entry.Add("time_ms", static_cast<std::int64_t>(issue.took.count()));
    entry.Add("beeped", issue.beeped);
    if (issue.failure) {
        JsonObject error;
        error.Add("message", issue.failure->message);
        error.Add("fault", FaultName(issue.failure->fault));
        entry.Add("error", error);
    }
    return entry;
}

}  // namespace

int RunIssue(CommandEnv& env) {
    const CommandLine& line = env.line;
    if (!line.templateFile) {
        return env.output.Fail(kExitUsage, "issue needs --template FILE (see docs/templates.md)");
    }
    std::string error;
    auto file = ReadTemplateFile(*line.templateFile, &error);
    if (!file) {
        return env.output.Fail(kExitUsage, error);
    }
    NamedKeys named;
    CardRun run(env);
    if (const int code = run.LoadKeys(&named); code != kExitOk) {
        return code;
    }
    if (!AddTemplateKeys(*file, &named, &error)) {
        return env.output.Fail(kExitUsage, error);
    }
    if (line.transportKey && named.Find("transport") == nullptr) {
        named.Set("transport", kTransportKey);
    }
    // The whole template against the keys, before anything is sent.
    const std::vector<std::string> problems =
        CheckTemplate(file->card, named, line.keyType, line.force);
    if (!problems.empty()) {
        return env.output.Fail(
            kExitUsage, "nothing written: the template cannot be issued:" + Joined(problems));
    }
    if (const int sectors = SectorsWithTrailers(file->card); sectors > 0) {
        const std::string what = "issue writes new keys and access bits into " +
                                 std::to_string(sectors) + " sector" + (sectors == 1 ? "" : "s") +
                                 " of each card";
        if (const int code = Confirm(env, what); code != kExitOk) {
            return code;
        }
    }
    const StopOnSignals stop;
    if (const int code = OpenEncoder(env); code != kExitOk) {
        return code;
    }
    env.output.StreamLines();
    env.output.Line("template " + *line.templateFile +
                    (file->description.empty() ? "" : ": " + file->description));
    const std::string ofCount = " of " + std::to_string(line.count);

    BatchSettings settings;
    settings.count = line.count;
    settings.poll.waitSeconds = line.waitSeconds;
    settings.poll.stopRequested = [&stop] { return stop.Requested(); };
    std::optional<ProgressBar> bar;
    BatchCallbacks callbacks;
    callbacks.waiting = [&](int index) {
        env.output.Note("waiting for card " + std::to_string(index) + ofCount +
                        ": put a card on the encoder that was not yet on it in this run");
    };
    callbacks.started = [&](int index, const CardSerial&) {
        bar.emplace(stderr, ProgressWanted(env), "card " + std::to_string(index));
    };
    callbacks.progress = [&](int done, int total) {
        if (bar) {
            bar->Update(done, total);
        }
    };
    callbacks.finished = [&](const CardIssue& issue) {
        bar.reset();
        const std::string head =
            "card " + std::to_string(issue.index) + ofCount + ": " + ToHex(issue.serial.bytes);
        if (issue.Issued()) {
            env.output.Line(
                head + " issued: " + std::to_string(issue.report.Blocks(BlockState::kDone).size()) +
                " blocks written and verified (" + Millis(issue.took) + ")");
        } else {
            env.output.Line(head + " failed: " + issue.failure->message);
        }
    };
    const BatchReport batch = IssueBatch(*env.library, run.Keys(), RunSettings(env), file->card,
                                         named, settings, callbacks);
    env.encoder->Close();

    std::vector<JsonObject> cards;
    for (const CardIssue& issue : batch.cards) {
        cards.push_back(CardJson(issue));
    }
    const int handled = static_cast<int>(batch.cards.size());
    env.output.Fields().Add("template", *line.templateFile);
    env.output.Fields().Add("count", line.count);
    env.output.Fields().Add("issued", batch.Issued());
    env.output.Fields().Add("failed", batch.Failed());
    env.output.Fields().Add("time_per_card_ms",
                            static_cast<std::int64_t>(batch.TimePerCard().count()));
    env.output.Fields().AddObjects("cards", cards);
    std::string ended;
    switch (batch.end) {
        case BatchEnd::kDone:
            ended = "done";
            break;
        case BatchEnd::kStopped:
            ended = std::string("stopped by ") + stop.SignalName();
            break;
        case BatchEnd::kTimedOut:
            ended = "no new card came within " + std::to_string(line.waitSeconds) + " s";
            break;
        case BatchEnd::kFailed:
            ended = "waiting for a card failed";
            break;
    }
    env.output.Fields().Add("ended", ended);
    env.output.Line("issue: " + std::to_string(batch.Issued()) + ofCount + " cards issued, " +
                    std::to_string(batch.Failed()) + " failed" +
                    (handled > 0 ? "; " + Millis(batch.TimePerCard()) + " per card" : "") +
                    (batch.end == BatchEnd::kDone ? "" : "; " + ended));
    if (batch.Issued() == line.count) {
        return kExitOk;
    }
    if (batch.end == BatchEnd::kFailed && batch.lastWait.failure) {
        const int code = env.output.FailCall(env.library->Kind(), *batch.lastWait.failure);
        if (batch.Issued() == 0) {
            return code;
        }
    }
    if (batch.Issued() == 0) {
        if (!batch.cards.empty()) {
            const BlockFailure& first = *batch.cards.front().failure;
            return env.output.FailStep(first.fault, first.message, first.outcome);
        }
        return env.output.Fail(kExitNoCard, "no card issued: " + ended);
    }
    return env.output.Fail(kExitPartial, "batch incomplete: " + std::to_string(batch.Issued()) +
                                             ofCount + " cards issued, " +
                                             std::to_string(batch.Failed()) + " failed; " + ended);
}

}  // namespace rfcard
