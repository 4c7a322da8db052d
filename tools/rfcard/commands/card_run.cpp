// SPDX-License-Identifier: MIT
#include "tools/rfcard/commands/card_run.h"

#include <utility>

#include "tools/cardkit/text/values.h"
#include "tools/rfcard/cli/exit_codes.h"
#include "tools/rfcard/commands/key_options.h"

namespace rfcard {

SessionSettings RunSettings(CommandEnv& env, std::optional<KeyType> onlyType) {
    SessionSettings settings;
    settings.retries = env.line.retries;
    if (onlyType) {
        settings.keyType = onlyType;
    } else if (env.line.keyTypeGiven) {
        settings.keyType = env.line.keyType;
    }
    settings.waitSeconds = env.line.waitSeconds;
    Output* output = &env.output;
    settings.note = [output](const std::string& text) { output->Report(text); };
    settings.hints = KeyHints();
    return settings;
}

RunSession::RunSession(CommandEnv& env, const KeyRing& keys, std::optional<KeyType> onlyType)
    : env_(env) {
    waiting_ = std::make_unique<WaitIndicator>(stderr, ProgressWanted(env));
    SessionSettings settings = RunSettings(env, onlyType);
    WaitIndicator* indicator = waiting_.get();
    settings.waiting = [indicator](int secondsLeft) { indicator->Show(secondsLeft); };
    session_ = std::make_unique<CardSession>(*env.library, keys, std::move(settings));
}

RunSession::~RunSession() = default;

int RunSession::Start() {
    CardSerial serial;
    if (const auto failure = session_->Start(&serial)) {
        return FailBlock(env_, *failure);
    }
    return kExitOk;
}

int CardRun::LoadKeysAndStart() {
    if (const int code = LoadKeys(); code != kExitOk) {
        return code;
    }
    return Start();
}

int CardRun::LoadKeys(NamedKeys* named, bool listBothTypes) {
    const CommandLine& line = env_.line;
    const KeySettings settings{line.keyFile,
                               line.keyList,
                               line.keysFromImage,
                               line.transportKey,
                               line.keyType,
                               listBothTypes && !line.keyTypeGiven,
                               named};
    std::string error;
    auto keys = LoadKeyRing(settings, env_.run.getEnv, &error);
    if (!keys) {
        return env_.output.Fail(kExitUsage, error);
    }
    keys_ = std::move(*keys);
    return kExitOk;
}

int CardRun::Start(std::optional<KeyType> onlyType) {
    if (const int code = OpenEncoder(env_); code != kExitOk) {
        return code;
    }
    session_.emplace(env_, keys_, onlyType);
    return session_->Start();
}

int FailBlock(CommandEnv& env, const BlockFailure& failure) {
    return env.output.FailStep(failure.fault, failure.message, failure.outcome);
}

Hints KeyHints() {
    Hints hints;
    hints.giveKey = "give one with --key-file, --key-list, --keys-from-image or --transport-key";
    hints.giveKeyA = "give it with --key-file, --key-list or --keys-from-image";
    hints.forceTrailer = "--force writes it";
    return hints;
}

std::vector<int> NotDone(const RunReport& report) {
    std::vector<int> blocks;
    for (const BlockReport& b : report.blocks) {
        if (b.state != BlockState::kDone) {
            blocks.push_back(b.block);
        }
    }
    return blocks;
}

std::optional<int> FailFirst(CommandEnv& env, const RunReport& report) {
    const BlockFailure* failure = report.FirstFailure();
    if (failure == nullptr) {
        return std::nullopt;
    }
    const int code = FailBlock(env, *failure);
    if (report.Blocks(BlockState::kDone).empty()) {
        return code;
    }
    return std::nullopt;
}

int EndWriteRun(CommandEnv& env, const RunReport& report, const std::string& what,
                bool nameFirstFailure) {
    const std::vector<int> notWritten = NotDone(report);
    if (notWritten.empty()) {
        return kExitOk;
    }
    env.output.Line("not written: " + BlockList(notWritten));
    if (const auto code = FailFirst(env, report)) {
        return *code;
    }
    const BlockFailure* failure = report.FirstFailure();
    return env.output.Fail(kExitPartial,
                           what + " incomplete: not written " + BlockList(notWritten) +
                               (nameFirstFailure && failure != nullptr
                                    ? "; first failure at block " + std::to_string(failure->block)
                                    : std::string()));
}

ProgressFn DrawOn(ProgressBar& bar) {
    return [&bar](int done, int total) { bar.Update(done, total); };
}

bool ProgressWanted(const CommandEnv& env) {
    return env.run.progressOnTerminal && !env.line.json;
}

void ReportBlocks(CommandEnv& env, const RunReport& report, const char* doneWord) {
    std::vector<JsonObject> entries;
    for (const BlockReport& b : report.blocks) {
        JsonObject entry;
        entry.Add("block", b.block);
        const char* state = b.state == BlockState::kDone     ? doneWord
                            : b.state == BlockState::kFailed ? "failed"
                                                             : "skipped";
        entry.Add("result", state);
        entry.Add("attempts", b.attempts);
        if (!b.reason.empty()) {
            entry.Add("reason", b.reason);
        }
        entries.push_back(entry);
        if (b.state == BlockState::kDone && b.attempts > 1) {
            env.output.Line("block " + std::to_string(b.block) + ": " + doneWord + " after " +
                            std::to_string(b.attempts - 1) + " retr" +
                            (b.attempts == 2 ? "y" : "ies"));
        } else if (b.state != BlockState::kDone) {
            env.output.Line("block " + std::to_string(b.block) + ": " + state + ": " + b.reason);
        }
    }
    env.output.Fields().AddObjects("block_results", entries);
}

}  // namespace rfcard
