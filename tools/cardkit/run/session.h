// SPDX-License-Identifier: MIT
// The issuing flow on one card: detect the card, load a sector key, authenticate the sector,
// then read or write its blocks. A sector stays authenticated for the blocks that follow in it.
//
// A failed step is retried (SessionSettings::retries times) from a safe point: the card is
// detected again, the key loaded again and the sector authenticated again before the read or
// write is repeated (a card that refused an authentication has to be found again). Each retry
// and each recovery is told through `note`. A write is verified by reading the block back; a
// trailer write by opening the sector with the keys just written and comparing what the card
// shows of the trailer. When all attempts fail, failure_analysis.h tells what they mean.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/cardkit/card/key_ring.h"
#include "tools/cardkit/library/card_library.h"
#include "tools/cardkit/run/failure_analysis.h"
#include "tools/cardkit/run/hints.h"

namespace cardkit {

struct SessionSettings {
    int retries = 2;
    std::optional<KeyType> keyType{};  // only keys of this type; else key A's, then key B's
    int waitSeconds = 0;               // how long the first detection waits for a card
    std::function<void(int secondsLeft)> waiting{};  // called while waiting (about once a second)
    std::function<void(const std::string&)> note{};  // retries and recoveries, as they happen
    Hints hints{};  // added to the messages of failures the user can mend
};

// A block operation that failed after its retries.
struct BlockFailure {
    int block;
    Outcome outcome;  // the last library result
    Fault fault;
    std::string message;  // names the block, its sector, the key type and what happened
};

class CardSession {
  public:
    CardSession(CardLibrary& library, const KeyRing& keys, SessionSettings settings);

    // Detects the card (waiting for one when asked), with retries.
    std::optional<BlockFailure> Start(CardSerial* serial);
    std::optional<BlockFailure> Read(int block, Block* data);
    // Writes and verifies; a trailer's new keys are used to open its sector from then on.
    std::optional<BlockFailure> Write(int block, const Block& data);
    // Opens `sector` anew with the first of the keys of `type` that the card takes, reading and
    // writing nothing (a key check); *opener gets that key. A failure as for Read.
    std::optional<BlockFailure> OpenSector(int sector, KeyType type,
                                           std::optional<KeyCandidate>* opener);

    // The serial of the last successful detection.
    const std::optional<CardSerial>& Serial() const { return serial_; }
    // The first of the given keys that opened `sector` in this run, or null.
    const KeyCandidate* OpenedWith(int sector) const;
    // Attempts the last operation took (1 when it went through at once).
    int LastAttempts() const { return lastAttempts_; }

  private:
    std::optional<AttemptRecord> DetectOnce(bool mayWait);
    // Opens the sector with the first candidate that works (of type `only` when given).
    std::optional<AttemptRecord> EnterSector(int sector, std::optional<KeyType> only = {});
    std::optional<AttemptRecord> WriteOnce(int block, const Block& data);
    std::optional<AttemptRecord> VerifyTrailer(int block, const Block& data);
    // Whether the encoder answers a key load, after attempts that ended at card detection
    // (corvex only; nothing when it cannot be asked).
    std::optional<bool> ProbeAfter(const AttemptRecord& last, int sector);
    std::vector<KeyCandidate> CandidatesFor(int sector, std::optional<KeyType> only = {}) const;
    // `only`: open the sector with keys of that type only.
    template <typename Op>
    std::optional<BlockFailure> WithRetries(int block, Op op, std::optional<KeyType> only = {});
    std::string Where(int block) const;
    void Note(const std::string& text) const;
    void Forget();

    CardLibrary& library_;
    const KeyRing& keys_;
    SessionSettings settings_;
    bool selected_ = false;
    bool waited_ = false;
    std::optional<int> sector_;
    std::optional<CardSerial> serial_;
    std::optional<KeyType> typeInUse_;
    std::array<std::optional<KeyCandidate>, kSectors> opened_{};       // the latest opener
    std::array<std::optional<KeyCandidate>, kSectors> firstOpened_{};  // the first one
    std::array<std::vector<KeyCandidate>, kSectors> written_{};        // keys of trailers written
    std::optional<KeyCandidate> lastOpener_;  // tried first where it is a candidate too
    int lastAttempts_ = 0;
};

}  // namespace cardkit
