// SPDX-License-Identifier: MIT
#include "tools/cardkit/run/card_wait.h"

#include <algorithm>
#include <thread>

#include "tools/cardkit/library/result_messages.h"

namespace cardkit {

namespace {

using SteadyClock = std::chrono::steady_clock;

bool Stopped(const CardPoll& poll) {
    return poll.stopRequested && poll.stopRequested();
}

// Waits one interval, in short steps, so that a stop request is seen at once.
void Pause(const CardPoll& poll) {
    const auto until = SteadyClock::now() + poll.interval;
    const auto step = std::chrono::milliseconds(20);
    while (!Stopped(poll) && SteadyClock::now() < until) {
        std::this_thread::sleep_for(
            std::min<SteadyClock::duration>(step, until - SteadyClock::now()));
    }
}

// Whether a failed detection is worth polling again.
bool Transient(Fault fault) {
    return fault == kNoCard || fault == kCommFailure;
}

}  // namespace

bool SameSerial(const CardSerial& a, const CardSerial& b) {
    return a.bytes == b.bytes;
}

CardWait WaitForNewCard(CardLibrary& library, const std::vector<CardSerial>& seen,
                        const CardPoll& poll) {
    const auto start = SteadyClock::now();
    const auto deadline = start + std::chrono::seconds(poll.waitSeconds);
    int told = -1;
    CardWait result;
    while (true) {
        if (Stopped(poll)) {
            result.end = WaitEnd::kStopped;
            return result;
        }
        CardSerial serial;
        const Outcome detected = library.DetectCard(&serial);
        if (detected.ok) {
            const bool known = std::any_of(seen.begin(), seen.end(), [&](const CardSerial& s) {
                return SameSerial(s, serial);
            });
            if (!known) {
                result.end = WaitEnd::kCard;
                result.serial = serial;
                return result;
            }
        } else if (const Fault fault = DescribeOutcome(library.Kind(), detected).fault;
                   !Transient(fault)) {
            result.end = WaitEnd::kFailed;
            result.failure = detected;
            result.fault = fault;
            return result;
        }
        const auto now = SteadyClock::now();
        if (poll.waitSeconds > 0 && now >= deadline) {
            result.end = WaitEnd::kTimedOut;
            return result;
        }
        const int waited =
            static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - start).count());
        if (waited != told && poll.waiting) {
            poll.waiting(waited);
            told = waited;
        }
        Pause(poll);
    }
}

WatchEnd WatchCards(CardLibrary& library, const CardPoll& poll,
                    const std::function<void(const CardEvent&)>& onEvent) {
    WatchEnd result;
    std::optional<CardSerial> present;
    const auto tell = [&](CardEventKind kind, const CardSerial& serial) {
        if (kind == CardEventKind::kPlaced) {
            ++result.placed;
        }
        onEvent(CardEvent{kind, serial, std::chrono::system_clock::now()});
    };
    while (true) {
        if (Stopped(poll)) {
            result.stopped = true;
            return result;
        }
        CardSerial serial;
        const Outcome detected = library.DetectCard(&serial);
        // What a detection saw as the stop came (an interrupted exchange) is not told.
        if (Stopped(poll)) {
            result.stopped = true;
            return result;
        }
        if (detected.ok) {
            if (present && !SameSerial(*present, serial)) {
                tell(CardEventKind::kRemoved, *present);
                present.reset();
            }
            if (!present) {
                present = serial;
                tell(CardEventKind::kPlaced, serial);
            }
        } else {
            const Fault fault = DescribeOutcome(library.Kind(), detected).fault;
            if (!Transient(fault)) {
                result.failure = detected;
                result.fault = fault;
                return result;
            }
            // A failed exchange says nothing of the card; only "no card" is a removal.
            if (present && fault == kNoCard) {
                tell(CardEventKind::kRemoved, *present);
                present.reset();
            }
        }
        Pause(poll);
    }
}

}  // namespace cardkit
