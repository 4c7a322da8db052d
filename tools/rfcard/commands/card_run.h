// SPDX-License-Identifier: MIT
// What the commands on a card's blocks share: the keys of the run, a session with the run's
// retries, wait and notes, and the reporting of a failed block.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/cardkit/card/card_template.h"
#include "tools/cardkit/card/key_ring.h"
#include "tools/cardkit/run/dump_restore.h"
#include "tools/cardkit/run/session.h"
#include "tools/rfcard/cli/progress.h"
#include "tools/rfcard/commands/command_env.h"

namespace rfcard {

// The settings of a run on the card from the command line (retries, --key-type unless `onlyType`
// is given, the wait); retries and recoveries are told through the output (stderr or "notes").
// No wait indicator: RunSession adds one.
SessionSettings RunSettings(CommandEnv& env, std::optional<KeyType> onlyType = {});

// A session over the opened encoder with the run's settings; retries, recoveries and the wait
// for a card are told on stderr (terminal) or in the JSON notes.
class RunSession {
  public:
    // `onlyType`: only keys of this type (else --key-type's, else both).
    RunSession(CommandEnv& env, const KeyRing& keys, std::optional<KeyType> onlyType = {});
    ~RunSession();
    RunSession(const RunSession&) = delete;
    RunSession& operator=(const RunSession&) = delete;

    CardSession& Get() { return *session_; }
    // Detects the card (waiting for one when --wait was given); 0 or the exit code, reported.
    int Start();

  private:
    CommandEnv& env_;
    std::unique_ptr<WaitIndicator> waiting_;
    std::unique_ptr<CardSession> session_;
};

// The opening every command on the card's blocks shares: the keys of the run, the encoder opened
// and a session started on the card. Each step reports its own failure and returns the exit code
// (0 when it went well); the session refers to the keys, so a run stays where it was made.
class CardRun {
  public:
    explicit CardRun(CommandEnv& env) : env_(env) {}
    CardRun(const CardRun&) = delete;
    CardRun& operator=(const CardRun&) = delete;

    // LoadKeys(), then Start().
    int LoadKeysAndStart();
    // The keys of the run (exit 1 with the reason when there are none); `named` gets the key
    // file's named keys, and with `listBothTypes` a key list's keys are tried as key A and key B
    // (unless --key-type).
    int LoadKeys(NamedKeys* named = nullptr, bool listBothTypes = false);
    // Opens the encoder and detects the card, with the keys loaded (none before LoadKeys(), which
    // is enough to detect a card); `onlyType` as for RunSession.
    int Start(std::optional<KeyType> onlyType = {});

    const KeyRing& Keys() const { return keys_; }
    // Only after Start() returned 0.
    CardSession& Session() { return session_->Get(); }

  private:
    CommandEnv& env_;
    KeyRing keys_;
    std::optional<RunSession> session_;
};

// What rfcard tells the user to do about failures the core reports: its key and force options.
Hints KeyHints();

// Reports a block that failed after its retries and returns its exit code.
int FailBlock(CommandEnv& env, const BlockFailure& failure);

// The blocks of a run that were not done (failed or skipped), in the run's order.
std::vector<int> NotDone(const RunReport& report);

// Reports the run's first failed block, if any; its exit code when no block was done (the run
// ends with it), else nothing.
std::optional<int> FailFirst(CommandEnv& env, const RunReport& report);

// The end of a run that wrote blocks, after its report: 0 when every block was written; else
// "not written: BLOCKS" and the first failure reported, with that failure's exit code when
// nothing was written, otherwise a partial run's: "WHAT incomplete: not written BLOCKS" (and,
// with `nameFirstFailure`, the block of the first failure).
int EndWriteRun(CommandEnv& env, const RunReport& report, const std::string& what,
                bool nameFirstFailure);

ProgressFn DrawOn(ProgressBar& bar);
bool ProgressWanted(const CommandEnv& env);

// One line per block that took retries or failed or was skipped, for the text report, and the
// per-block JSON array.
void ReportBlocks(CommandEnv& env, const RunReport& report, const char* doneWord);

}  // namespace rfcard
