// SPDX-License-Identifier: MIT
// What the failed attempts at one block tell, as far as the library's results allow.
//
// corvex gives -1 alike for "no answer", "garbled answer" and "the encoder said no"; pendrel's
// 1 is as vague for several steps. One failure alone cannot be told apart. Repeated attempts
// can: a refusal repeats at the same step with the same result, while a line fault moves from
// step to step or goes away. The attempts that end the run alike (at least two, or the only
// one) tell the state the card and encoder are in. Results that say what happened (pendrel's
// failed USB transfers) are taken as they are.
//
// Two verdicts send people to the wrong place when they are wrong, so they need more: "no card"
// only when card detection failed on every attempt (a card found by one of them was there), and
// "the key was refused" only when the same key was refused again after the card was found anew.
// A key load needs no card, so a failed one is the encoder's answer gone wrong, never a refusal.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/cardkit/card/key_ring.h"
#include "tools/cardkit/library/card_library.h"
#include "tools/cardkit/library/fault.h"

namespace cardkit {

struct AttemptRecord {
    Outcome outcome;        // the call that failed
    bool mismatch = false;  // a write read back different data (outcome: the read, done)
    bool noKey = false;     // no key known for the sector; nothing was called
    // The key a failed key load or authentication used (wiped with the record).
    std::optional<KeyCandidate> key{};
};

struct Verdict {
    Fault fault;
    std::string what;  // e.g. "the key was refused (3 attempts)"
};

// `encoderAnswers`: whether a key load (which the encoder accepts without a card) worked after
// the attempts; asked when the last attempt failed at card detection.
Verdict JudgeAttempts(LibraryKind library, const std::vector<AttemptRecord>& attempts,
                      std::optional<bool> encoderAnswers);

// Whether a failure is worth another attempt (not: a closed link, an argument the library
// refused before sending, an operation the library lacks, no key).
bool WorthRetrying(LibraryKind library, const AttemptRecord& attempt);

}  // namespace cardkit
