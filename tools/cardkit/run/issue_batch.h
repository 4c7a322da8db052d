// SPDX-License-Identifier: MIT
// Issuing a batch of cards from one template (a floor of rooms, a conference): for each card the
// run waits for a new one (a serial not yet seen in this run, so a card left on the encoder is not
// issued twice), issues it as IssueCard does (every block verified), beeps where the encoder
// can, and reports it. A card that fails is reported and the batch goes on with the next; it is
// not taken again in this run. The front end checks the template first (CheckTemplate).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "tools/cardkit/run/card_wait.h"
#include "tools/cardkit/run/issue_card.h"

namespace cardkit {

struct BatchSettings {
    int count = 1;       // cards to handle, issued or failed
    CardPoll poll{};     // how the run waits for each card (its waitSeconds: per card)
    bool beep = true;    // once a card is issued
    int beepUnits = 10;  // pendrel's beep length; corvex has one beep
};

// One card of a batch.
struct CardIssue {
    int index = 0;  // 1 for the first card
    CardSerial serial{};
    RunReport report;                     // its blocks, as IssueCard reports them
    std::optional<BlockFailure> failure;  // why it was not issued (detection or a block)
    std::chrono::milliseconds took{0};    // from its detection until it was done, beep included
    bool beeped = false;
    bool Issued() const { return !failure; }
};

struct BatchCallbacks {
    std::function<void(int index)> waiting{};  // waiting for card `index`
    std::function<void(int index, const CardSerial&)> started{};
    ProgressFn progress{};                             // the blocks of the card on the encoder
    std::function<void(const CardIssue&)> finished{};  // each card, issued or not
};

enum class BatchEnd {
    kDone,      // every card of the count handled
    kStopped,   // the front end asked to stop
    kTimedOut,  // no new card came within the wait
    kFailed,    // waiting for a card failed (the encoder no longer answers)
};

struct BatchReport {
    std::vector<CardIssue> cards;
    BatchEnd end = BatchEnd::kDone;
    CardWait lastWait{};  // kStopped, kTimedOut, kFailed: the wait that ended the batch
    int Issued() const;
    int Failed() const;
    // The mean time a card took (CardIssue::took); 0 without cards.
    std::chrono::milliseconds TimePerCard() const;
};

// `session` holds the retries, key type and notes each card's run uses (its wait is not used:
// the batch waits). The template and its keys were checked by the caller.
BatchReport IssueBatch(CardLibrary& library, const KeyRing& keys, const SessionSettings& session,
                       const CardTemplate& card, const NamedKeys& names,
                       const BatchSettings& settings, const BatchCallbacks& callbacks);

}  // namespace cardkit
