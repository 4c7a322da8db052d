// SPDX-License-Identifier: MIT
#include "tools/cardkit/run/failure_analysis.h"

#include "tools/cardkit/library/fault.h"
#include "tools/cardkit/library/result_messages.h"

namespace cardkit {

namespace {

bool Ambiguous(Fault fault) {
    return fault == kNoCard || fault == kAuthFailed || fault == kRefused;
}

bool SameFailure(const AttemptRecord& a, const AttemptRecord& b) {
    return a.mismatch == b.mismatch && a.outcome.step == b.outcome.step &&
           a.outcome.code == b.outcome.code;
}

std::string Times(std::size_t alike, std::size_t total) {
    if (alike == total) {
        return " (" + std::to_string(total) + (total == 1 ? " attempt)" : " attempts)");
    }
    return " (the last " + std::to_string(alike) + " of " + std::to_string(total) + " attempts)";
}

std::string StepsSeen(const std::vector<AttemptRecord>& attempts) {
    std::string text;
    for (const AttemptRecord& a : attempts) {
        text +=
            (text.empty() ? "" : ", ") + (a.mismatch ? std::string("read-back differed")
                                                     : std::string(StepExport(a.outcome.step)) +
                                                           " " + std::to_string(a.outcome.code));
    }
    return text;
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
    if (!consistent) {
        return {kCommFailure,
                "no answer or garbled answers from the encoder: the attempts "
                "failed at different steps (" +
                    StepsSeen(attempts) + ")"};
    }
    if (attempts.size() == 1 && !encoderAnswers) {
        // One failure alone: say all it may be.
        return {described.fault, described.message};
    }
    switch (last.outcome.step) {
        case Step::kCard:
            if (encoderAnswers == false) {
                return {kCommFailure, "no valid answer from the encoder: card detection failed" +
                                          times + ", and so did a key load, which needs no card"};
            }
            if (encoderAnswers == true) {
                return {kNoCard, "no card in the field: card detection failed" + times +
                                     ", while the encoder answers a key load"};
            }
            return {kNoCard, described.message + times};
        case Step::kLoadKey:
            return {kAuthFailed, "the encoder did not accept the key load" + times};
        case Step::kAuthenticate:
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
