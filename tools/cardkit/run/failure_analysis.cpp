// SPDX-License-Identifier: MIT
#include "tools/cardkit/run/failure_analysis.h"

#include <algorithm>

#include "tools/cardkit/library/fault.h"
#include "tools/cardkit/library/result_messages.h"

namespace cardkit {

namespace {

bool Ambiguous(Fault fault) {
    return fault == kNoCard || fault == kAuthFailed || fault == kRefused;
}

bool SameKey(const std::optional<KeyCandidate>& a, const std::optional<KeyCandidate>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || (a->type == b->type && a->key == b->key);
}

bool SameFailure(const AttemptRecord& a, const AttemptRecord& b) {
    return a.mismatch == b.mismatch && a.outcome.step == b.outcome.step &&
           a.outcome.code == b.outcome.code && SameKey(a.key, b.key);
}

std::string Times(std::size_t alike, std::size_t total) {
    if (alike == total) {
        return " (" + std::to_string(total) + (total == 1 ? " attempt)" : " attempts)");
    }
    return " (the last " + std::to_string(alike) + " of " + std::to_string(total) + " attempts)";
}

// "rf_card -1, rf_authentication -1 with key A (key list line 2)": where each attempt failed,
// and with which key by its origin (never its bytes).
std::string StepsSeen(const std::vector<AttemptRecord>& attempts) {
    std::string text;
    for (const AttemptRecord& a : attempts) {
        text += text.empty() ? "" : ", ";
        if (a.mismatch) {
            text += "read-back differed";
            continue;
        }
        text += std::string(StepExport(a.outcome.step)) + " " + std::to_string(a.outcome.code);
        if (a.key) {
            text += " with " + a.key->Text();
        }
    }
    return text;
}

bool AllAtOneStep(const std::vector<AttemptRecord>& attempts) {
    return std::all_of(attempts.begin(), attempts.end(), [&](const AttemptRecord& a) {
        return !a.mismatch && a.outcome.step == attempts.front().outcome.step;
    });
}

}  // namespace

bool WorthRetrying(LibraryKind library, const AttemptRecord& attempt) {
    if (attempt.noKey) {
        return false;
    }
    if (attempt.mismatch) {
        return true;
    }
    if (library == LibraryKind::kCorvex && attempt.outcome.code == -2) {
        return false;  // the library refused the argument and sent nothing
    }
    const Fault code = DescribeOutcome(library, attempt.outcome).fault;
    return Ambiguous(code) || code == kCommFailure;
}

Verdict JudgeAttempts(LibraryKind library, const std::vector<AttemptRecord>& attempts,
                      std::optional<bool> encoderAnswers) {
    const AttemptRecord& last = attempts.back();
    if (last.noKey) {
        return {kAuthFailed, "no key known for this sector"};
    }
    // The attempts that end the run alike: a line fault comes and goes, a refusal (or a card
    // taken away) stays. Two alike at the end, or a single attempt, say what the state is.
    std::size_t n = 0;
    while (n < attempts.size() && SameFailure(attempts[attempts.size() - 1 - n], last)) {
        ++n;
    }
    const bool consistent = n == attempts.size() || n >= 2;
    const std::string times = Times(n, attempts.size());
    if (last.mismatch) {
        if (consistent) {
            return {kRefused, "written, but the card does not read back what was written" +
                                  (n > 1 ? times : "")};
        }
        return {kCommFailure, "answers missing or garbled: the attempts failed differently (" +
                                  StepsSeen(attempts) + ")"};
    }
    const ResultText described = DescribeOutcome(library, last.outcome);
    if (!Ambiguous(described.fault)) {
        // The result says what happened (a failed USB transfer, a closed link, ...).
        return {described.fault, described.message + (n > 1 ? times : "")};
    }
    if (last.outcome.step == Step::kLoadKey) {
        // The encoder takes any key without a card: no key load is refused for its key.
        return {kCommFailure, "no valid answer from the encoder to the key load" +
                                  (n > 1 ? times : "") +
                                  " (a key load needs no card and refuses no key)"};
    }
    if (!consistent) {
        return {kCommFailure, std::string("no answer or garbled answers from the encoder: the "
                                          "attempts failed ") +
                                  (AllAtOneStep(attempts) ? "differently" : "at different steps") +
                                  " (" + StepsSeen(attempts) + ")"};
    }
    if (attempts.size() == 1 && !encoderAnswers) {
        // One failure alone: say all it may be.
        return {described.fault, described.message};
    }
    switch (last.outcome.step) {
        case Step::kCard:
            if (n != attempts.size()) {
                // An earlier attempt found the card: detection failing since then is an answer
                // lost or garbled as often as a card taken away.
                return {kCommFailure,
                        "no valid answer from the encoder, or the card was taken away: card "
                        "detection failed" +
                            times + " after an earlier attempt had found the card (" +
                            StepsSeen(attempts) + ")"};
            }
            if (encoderAnswers == false) {
                return {kCommFailure, "no valid answer from the encoder: card detection failed" +
                                          times + ", and so did a key load, which needs no card"};
            }
            if (encoderAnswers == true) {
                return {kNoCard, "no card in the field: card detection failed" + times +
                                     ", while the encoder answers a key load"};
            }
            return {kNoCard, described.message + times};
        case Step::kAuthenticate:
            // Alike means with the same key, and every attempt finds the card anew first.
            return {kAuthFailed, "the key was refused" + times};
        case Step::kRead:
            return {kRefused, "the read was refused" + times};
        case Step::kWrite:
            return {kRefused, "the write was refused" + times};
        default:
            break;
    }
    return {described.fault, described.message + times};
}

}  // namespace cardkit
