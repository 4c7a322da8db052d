// SPDX-License-Identifier: MIT
// copy: the card on the encoder read whole, then written onto the next card put on it.
#include <algorithm>
#include <cstdlib>

#include "tools/cardkit/run/copy_card.h"
#include "tools/cardkit/text/hex.h"
#include "tools/cardkit/text/values.h"
#include "tools/rfcard/cli/exit_codes.h"
#include "tools/rfcard/cli/stop_signals.h"
#include "tools/rfcard/commands/card_run.h"
#include "tools/rfcard/commands/command_env.h"
#include "tools/rfcard/commands/commands.h"
#include "tools/rfcard/commands/confirmation.h"

namespace rfcard {

namespace {

// "sector 3: TEXT" notes as "sectors 0-15: TEXT" for the sectors that share a text.
std::vector<std::string> BySector(const std::vector<std::string>& notes) {
    std::vector<std::pair<std::string, std::vector<int>>> groups;
    for (const std::string& note : notes) {
        const auto colon = note.find(": ");
        int sector = -1;
        if (note.rfind("sector ", 0) == 0 && colon != std::string::npos) {
            sector = std::atoi(note.c_str() + 7);
        }
        const std::string text = sector < 0 ? note : note.substr(colon + 2);
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.first == text; });
        if (group == groups.end() || sector < 0) {
            groups.emplace_back(text, std::vector<int>{});
            group = groups.end() - 1;
        }
        if (sector >= 0) {
            group->second.push_back(sector);
        }
    }
    std::vector<std::string> lines;
    for (const auto& [text, sectors] : groups) {
        lines.push_back(sectors.empty() ? text
                                        : std::string(sectors.size() > 1 ? "sectors " : "sector ") +
                                              BlockList(sectors) + ": " + text);
    }
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += "\n  " + line;
    }
    return text;
}

}  // namespace

int RunCopy(CommandEnv& env) {
    const CommandLine& line = env.line;
    if (line.includeTrailers) {
        const int code = Confirm(env,
                                 "copy --include-trailers writes the first card's keys and access "
                                 "bits into every trailer of the second");
        if (code != kExitOk) {
            return code;
        }
    }
    CardRun run(env);
    if (const int code = run.LoadKeys(); code != kExitOk) {
        return code;
    }
    const StopOnSignals stop;
    if (const int code = OpenEncoder(env); code != kExitOk) {
        return code;
    }
    env.output.StreamLines();
    CopySettings settings;
    settings.includeTrailers = line.includeTrailers;
    settings.force = line.force;
    settings.checkedType = line.keyType;
    settings.poll.waitSeconds = line.waitSeconds;
    settings.poll.stopRequested = [&stop] { return stop.Requested(); };
    settings.hints = KeyHints();
    std::optional<ProgressBar> bar;
    CopyCallbacks callbacks;
    callbacks.readProgress = [&](int done, int total) {
        if (!bar) {
            bar.emplace(stderr, ProgressWanted(env), "read   ");
        }
        bar->Update(done, total);
    };
    callbacks.read = [&](const DumpResult& source) {
        bar.reset();
        env.output.Line("copy: card " + ToHex(*source.dump.serial) + " read (64 blocks)");
    };
    callbacks.waiting = [&] {
        env.output.Note("copy: take the card off and put the card to write on the encoder");
    };
    callbacks.target = [&](const CardSerial& target) {
        env.output.Line("copy: writing onto card " + ToHex(target.bytes));
    };
    callbacks.writeProgress = [&](int done, int total) {
        if (!bar) {
            bar.emplace(stderr, ProgressWanted(env), "write  ");
        }
        bar->Update(done, total);
    };
    const CopyReport copy =
        CopyCard(*env.library, run.Keys(), RunSettings(env), settings, callbacks);
    bar.reset();
    env.encoder->Close();

    if (copy.source.dump.serial) {
        env.output.Fields().Add("source", ToHex(*copy.source.dump.serial));
    }
    switch (copy.end) {
        case CopyEnd::kSourceFailed:
            return FailBlock(env, *copy.sourceFailure);
        case CopyEnd::kSourceIncomplete: {
            const std::vector<int> missing = copy.source.Missing();
            env.output.Fields().Add("missing", missing);
            if (const BlockFailure* first = copy.source.report.FirstFailure()) {
                FailBlock(env, *first);
            }
            return env.output.Fail(kExitPartial,
                                   "nothing copied: the card could not be read "
                                   "whole (missing blocks " +
                                       BlockList(missing) + ")");
        }
        case CopyEnd::kTrailerProblems:
            if (!copy.problems.malformed.empty()) {
                return env.output.Fail(kExitUsage,
                                       "nothing written: the card holds malformed access bytes:" +
                                           Joined(copy.problems.malformed));
            }
            return env.output.Fail(kExitUsage,
                                   "nothing written: warning: these trailers can lock you out for "
                                   "good (--force writes them anyway):" +
                                       Joined(copy.problems.lockOuts));
        case CopyEnd::kNoTarget:
            if (copy.wait.end == WaitEnd::kStopped) {
                return env.output.Fail(kExitNoCard, std::string("nothing written: stopped by ") +
                                                        stop.SignalName() +
                                                        " while waiting for the second card");
            }
            if (copy.wait.end == WaitEnd::kTimedOut) {
                return env.output.Fail(kExitNoCard, "nothing written: no other card came within " +
                                                        std::to_string(line.waitSeconds) + " s");
            }
            return env.output.FailCall(env.library->Kind(), *copy.wait.failure);
        case CopyEnd::kTargetFailed:
            return FailBlock(env, *copy.targetFailure);
        case CopyEnd::kCopied:
            break;
    }
    const RunReport& report = copy.written;
    const std::string target = ToHex(copy.target->bytes);
    env.output.Fields().Add("target", target);
    for (const std::string& note : BySector(copy.notes)) {
        env.output.Line(note);
    }
    ReportBlocks(env, report, "written");
    const std::vector<int> written = report.Blocks(BlockState::kDone);
    const std::vector<int> notWritten = NotDone(report);
    env.output.Fields().Add("written", written);
    env.output.Fields().Add("not_written", notWritten);
    env.output.Fields().Add("retried", report.Retried());
    env.output.Fields().AddStrings("trailer_keys", copy.notes);
    env.output.Line("copy: " + std::to_string(written.size()) +
                    " blocks written and verified onto card " + target +
                    "; never written: block 0 (the card keeps its serial)" +
                    (line.includeTrailers ? "" : "; trailers skipped (use --include-trailers)"));
    return EndWriteRun(env, report, "copy", /*nameFirstFailure=*/false);
}

}  // namespace rfcard
