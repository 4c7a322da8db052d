// SPDX-License-Identifier: MIT
// What the commands on a card's blocks share: the keys of the run, a session with the run's
// retries, wait and notes, and the reporting of a failed block.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/rfcard/command_context.h"
#include "tools/rfcard/dump_restore.h"
#include "tools/rfcard/key_ring.h"
#include "tools/rfcard/progress.h"
#include "tools/rfcard/session.h"

namespace rfcard {

// Loads the keys of the run (exit 1 with the reason when there are none), or returns the exit
// code in *code.
std::optional<KeyRing> LoadRunKeys(CommandEnv& env, int* code);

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

// Reports a block that failed after its retries and returns its exit code.
int FailBlock(CommandEnv& env, const BlockFailure& failure);

// Runs of consecutive blocks as "4-6, 9".
std::string BlockList(const std::vector<int>& blocks);

ProgressFn DrawOn(ProgressBar& bar);
bool ProgressWanted(const CommandEnv& env);

// One line per block that took retries or failed or was skipped, for the text report, and the
// per-block JSON array.
void ReportBlocks(CommandEnv& env, const RunReport& report, const char* doneWord);

}  // namespace rfcard
