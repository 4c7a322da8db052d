// SPDX-License-Identifier: MIT
// Copying a card onto another: the card on the encoder is read whole, the run waits for a
// different card (another serial), and writes the first card's blocks onto it as a restore does,
// each block read back; block 0 (the maker's, with the serial) is never written. Trailers only
// when asked: then the target gets the source's keys and access bytes, checked before the target
// is waited for (malformed access bytes are never written; a lock-out needs `force`).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/cardkit/run/card_wait.h"
#include "tools/cardkit/run/dump_restore.h"

namespace cardkit {

struct CopySettings {
    bool includeTrailers = false;
    bool force = false;                 // write trailers that lock the key used out
    KeyType checkedType = KeyType::kA;  // the key type the trailers are checked for
    CardPoll poll{};                    // waiting for the target card
    Hints hints{};
};

struct CopyCallbacks {
    ProgressFn readProgress{};
    std::function<void(const DumpResult&)> read{};  // the source was read whole
    std::function<void()> waiting{};                // for the target card
    std::function<void(const CardSerial&)> target{};
    ProgressFn writeProgress{};
};

enum class CopyEnd {
    kCopied,            // every block written (some may have failed: see `written`)
    kSourceFailed,      // the source card could not be detected (sourceFailure)
    kSourceIncomplete,  // some blocks of the source could not be read: nothing written
    kTrailerProblems,   // the source's trailers cannot be written as they are: nothing written
    kNoTarget,          // waiting for the target ended without one (wait)
    kTargetFailed,      // the target card could not be detected (targetFailure)
};

struct CopyReport {
    CopyEnd end = CopyEnd::kSourceFailed;
    DumpResult source;
    std::optional<BlockFailure> sourceFailure;
    TrailerProblems problems;  // kTrailerProblems
    CardWait wait{};           // the wait for the target
    std::optional<CardSerial> target;
    std::optional<BlockFailure> targetFailure;
    RunReport written;               // the blocks written onto the target
    std::vector<std::string> notes;  // where each trailer's keys came from (never a key)
};

// The trailer a copy writes for `sector`: the source's own (its key A the key that opened it
// there), else as a restore fills it in (TrailerToWrite) from `keys` and the target's opener.
std::optional<Block> CopyTrailer(const CardDump& source, int sector, const KeyRing& keys,
                                 const KeyCandidate* targetOpener, std::string* reason,
                                 std::vector<std::string>* notes, const std::string& giveKeyA = "");

// `session` holds the retries, key type, wait (for the source card) and notes of both runs; the
// keys open both cards.
CopyReport CopyCard(CardLibrary& library, const KeyRing& keys, const SessionSettings& session,
                    const CopySettings& settings, const CopyCallbacks& callbacks);

}  // namespace cardkit
