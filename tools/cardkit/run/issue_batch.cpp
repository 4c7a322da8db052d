// SPDX-License-Identifier: MIT
#include "tools/cardkit/run/issue_batch.h"

#include <algorithm>
#include <numeric>

namespace cardkit {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The first failure of a card's run that kept it from being issued.
std::optional<BlockFailure> FailureOf(const RunReport& report) {
    if (report.stoppedBy) {
        return report.stoppedBy;
    }
    if (const BlockFailure* first = report.FirstFailure()) {
        return *first;
    }
    return std::nullopt;
}

}  // namespace

int BatchReport::Issued() const {
    return static_cast<int>(
        std::count_if(cards.begin(), cards.end(), [](const CardIssue& c) { return c.Issued(); }));
}

int BatchReport::Failed() const {
    return static_cast<int>(cards.size()) - Issued();
}

std::chrono::milliseconds BatchReport::TimePerCard() const {
    if (cards.empty()) {
        return std::chrono::milliseconds(0);
    }
    const auto total = std::accumulate(
        cards.begin(), cards.end(), std::chrono::milliseconds(0),
        [](std::chrono::milliseconds sum, const CardIssue& c) { return sum + c.took; });
    return total / static_cast<std::int64_t>(cards.size());
}

BatchReport IssueBatch(CardLibrary& library, const KeyRing& keys, const SessionSettings& session,
                       const CardTemplate& card, const NamedKeys& names,
                       const BatchSettings& settings, const BatchCallbacks& callbacks) {
    BatchReport batch;
    std::vector<CardSerial> seen;
    SessionSettings perCard = session;
    perCard.waitSeconds = 0;  // the card is there: the batch waited for it
    for (int index = 1; index <= settings.count; ++index) {
        if (callbacks.waiting) {
            callbacks.waiting(index);
        }
        const CardWait wait = WaitForNewCard(library, seen, settings.poll);
        if (wait.end != WaitEnd::kCard) {
            batch.lastWait = wait;
            batch.end = wait.end == WaitEnd::kStopped    ? BatchEnd::kStopped
                        : wait.end == WaitEnd::kTimedOut ? BatchEnd::kTimedOut
                                                         : BatchEnd::kFailed;
            return batch;
        }
        const auto start = SteadyClock::now();
        CardIssue issue;
        issue.index = index;
        issue.serial = wait.serial;
        if (callbacks.started) {
            callbacks.started(index, wait.serial);
        }
        CardSession run(library, keys, perCard);
        CardSerial detected;
        if (auto failure = run.Start(&detected)) {
            issue.failure = std::move(failure);
        } else {
            issue.serial = detected;  // the card the run worked on
            issue.report = IssueCard(run, card, names, callbacks.progress);
            issue.failure = FailureOf(issue.report);
        }
        seen.push_back(wait.serial);
        if (!SameSerial(issue.serial, wait.serial)) {
            seen.push_back(issue.serial);
        }
        if (issue.Issued() && settings.beep) {
            issue.beeped = library.Beep(settings.beepUnits).ok;
        }
        issue.took =
            std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
        if (callbacks.finished) {
            callbacks.finished(issue);
        }
        batch.cards.push_back(std::move(issue));
    }
    batch.end = BatchEnd::kDone;
    return batch;
}

}  // namespace cardkit
