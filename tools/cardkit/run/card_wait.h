// SPDX-License-Identifier: MIT
// Waiting for cards on an encoder: for a card not seen yet in a run (a batch of cards, the second
// card of a copy), and watching cards come and go. Both poll the library's card detection, about
// five times a second. A detection that finds no card, or that failed on the line, is polled
// again (a card may come, a line may recover); any other failure ends the wait, as does the front
// end's stop request, which is looked at between detections.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "tools/cardkit/library/card_library.h"
#include "tools/cardkit/library/fault.h"

namespace cardkit {

struct CardPoll {
    int waitSeconds = 0;                               // the longest wait; 0: until stopped
    std::chrono::milliseconds interval{200};           // between two detections
    std::function<bool()> stopRequested{};             // e.g. set by a signal handler
    std::function<void(int secondsWaited)> waiting{};  // about once a second while waiting
};

bool SameSerial(const CardSerial& a, const CardSerial& b);

enum class WaitEnd {
    kCard,      // a card came
    kTimedOut,  // none within waitSeconds
    kStopped,   // the front end asked to stop
    kFailed,    // the detection failed in a way waiting does not mend
};

struct CardWait {
    WaitEnd end = WaitEnd::kFailed;
    CardSerial serial{};             // kCard
    std::optional<Outcome> failure;  // kFailed: the detection that ended the wait
    Fault fault = kNoFault;          // kFailed: its class
};

// Polls until a card whose serial is none of `seen` is in the field (a card left on the encoder
// is not taken twice).
CardWait WaitForNewCard(CardLibrary& library, const std::vector<CardSerial>& seen,
                        const CardPoll& poll);

enum class CardEventKind { kPlaced, kRemoved };

struct CardEvent {
    CardEventKind kind;
    CardSerial serial;
    std::chrono::system_clock::time_point when;
};

struct WatchEnd {
    bool stopped = false;  // else the detection failed (failure, fault)
    std::optional<Outcome> failure;
    Fault fault = kNoFault;
    int placed = 0;  // cards placed while watching
};

// Reports each card placed and each card removed (a card replaced by another between two
// detections is the one removed and the other placed) until stopped or a failure waiting does
// not mend; poll.waitSeconds is not used. The card on the encoder when the watch starts counts as
// placed then. A failed exchange changes nothing; only a detection that finds no card is a
// removal.
WatchEnd WatchCards(CardLibrary& library, const CardPoll& poll,
                    const std::function<void(const CardEvent&)>& onEvent);

}  // namespace cardkit
