// SPDX-License-Identifier: MIT
#include "tools/cardkit/run/failure_analysis.h"

#include <gtest/gtest.h>

#include "tools/cardkit/library/fault.h"

namespace cardkit {
namespace {

// Pins how a run of card attempts becomes a verdict, and which single failures deserve another
// try. Failure records built by At go to JudgeAttempts together with the library in use and what
// is known about the encoder, and the exit code and a fragment of the wording are compared.
// WorthRetrying is then asked about one record at a time. The outcomes are plain values, so no
// encoder has to be attached.
AttemptRecord At(Step step, std::int64_t code) {
    return AttemptRecord{Outcome::Failed(step, code)};
}

// An authentication or key load that failed with key A from line `line` of a key list.
AttemptRecord WithKey(Step step, std::int64_t code, int line) {
    const Key key{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, static_cast<std::uint8_t>(line)};
    return AttemptRecord{Outcome::Failed(step, code), false, false,
                         KeyCandidate(KeyType::kA, key, KeyOrigin{"key list", line})};
}

TEST(FailureAnalysis, WhatRepeatedAttemptsTell) {
    constexpr auto C = LibraryKind::kCorvex;
    constexpr auto P = LibraryKind::kPendrel;
    const AttemptRecord mismatch{Outcome::Done(Step::kRead), true};
    const struct {
        const char* name;
        LibraryKind library;
        std::vector<AttemptRecord> attempts;
        std::optional<bool> encoderAnswers;
        Fault exit;
        const char* what;
    } cases[] = {
        // One attempt (--retries 0) cannot tell a refusal from a lost answer.
        {"single", C, {At(Step::kRead, -1)}, {}, kRefused, "or no valid answer"},
        {"refused",
         C,
         {At(Step::kRead, -1), At(Step::kRead, -1), At(Step::kRead, -1)},
         {},
         kRefused,
         "the read was refused (3 attempts)"},
        {"key",
         C,
         {At(Step::kAuthenticate, -1), At(Step::kAuthenticate, -1)},
         {},
         kAuthFailed,
         "the key was refused (2 attempts)"},
        {"moving",
         C,
         {At(Step::kRead, -1), At(Step::kAuthenticate, -1), At(Step::kCard, -1)},
         true,
         kCommFailure,
         "failed at different steps"},
        {"settled",
         C,
         {At(Step::kRead, -1), At(Step::kWrite, -1), At(Step::kWrite, -1)},
         {},
         kRefused,
         "the write was refused (the last 2 of 3 attempts)"},
        {"silent",
         C,
         {At(Step::kCard, -1), At(Step::kCard, -1), At(Step::kCard, -1)},
         false,
         kCommFailure,
         "no valid answer from the encoder"},
        {"no card",
         C,
         {At(Step::kCard, -1), At(Step::kCard, -1), At(Step::kCard, -1)},
         true,
         kNoCard,
         "no card in the field"},
        // "no card" only when detection failed on every attempt: a card found earlier was
        // there, and its answers since were lost or garbled as likely as it was taken away.
        {"no card after a card",
         C,
         {At(Step::kRead, -1), At(Step::kCard, -1), At(Step::kCard, -1)},
         true,
         kCommFailure,
         "or the card was taken away: card detection failed"},
        {"no card after a card, pendrel",
         P,
         {At(Step::kRead, 4), At(Step::kCard, 1), At(Step::kCard, 1)},
         {},
         kCommFailure,
         "or the card was taken away: card detection failed"},
        {"no card, pendrel", P, {At(Step::kCard, 1), At(Step::kCard, 1)}, {}, kNoCard, "no card"},
        // A key load needs no card and refuses no key: its failure is the line's.
        {"key load",
         C,
         {WithKey(Step::kLoadKey, -1, 1), WithKey(Step::kLoadKey, -1, 1),
          WithKey(Step::kLoadKey, -1, 1)},
         {},
         kCommFailure,
         "no valid answer from the encoder to the key load (3 attempts)"},
        {"key load once", P, {WithKey(Step::kLoadKey, 1, 1)}, {}, kCommFailure, "key load"},
        // "the key was refused" only when the same key was refused again after a new detection.
        {"same key twice",
         C,
         {At(Step::kCard, -1), WithKey(Step::kAuthenticate, -1, 2),
          WithKey(Step::kAuthenticate, -1, 2)},
         {},
         kAuthFailed,
         "the key was refused (the last 2 of 3 attempts)"},
        {"other keys",
         C,
         {WithKey(Step::kAuthenticate, -1, 1), WithKey(Step::kAuthenticate, -1, 2)},
         {},
         kCommFailure,
         "failed differently (rf_authentication -1 with key A (key list line 1), "
         "rf_authentication -1 with key A (key list line 2))"},
        {"usb read",
         P,
         {At(Step::kRead, 1), At(Step::kCard, 4)},
         {},
         kCommFailure,
         "USB read failed"},
        {"usb refused",
         P,
         {At(Step::kWrite, 1), At(Step::kWrite, 1), At(Step::kWrite, 1)},
         {},
         kRefused,
         "the write was refused"},
        {"closed", C, {At(Step::kRead, 10)}, {}, kUnavailable, "link not open"},
        {"read back",
         C,
         {mismatch, mismatch, mismatch},
         {},
         kRefused,
         "does not read back what was written (3 attempts)"},
        {"read back once",
         C,
         {mismatch, At(Step::kWrite, -1)},
         {},
         kCommFailure,
         "failed at different steps"},
    };
    for (const auto& c : cases) {
        const Verdict verdict = JudgeAttempts(c.library, c.attempts, c.encoderAnswers);
        EXPECT_EQ(verdict.fault, c.exit) << c.name << ": " << verdict.what;
        EXPECT_NE(verdict.what.find(c.what), std::string::npos) << c.name << ": " << verdict.what;
    }
}

TEST(FailureAnalysis, OnlyFailuresAnotherAttemptMayCureAreRetried) {
    // The result code matters as well as the step: at kRead on the same library, -1 is retried
    // while 10 is not.
    EXPECT_TRUE(WorthRetrying(LibraryKind::kCorvex, At(Step::kRead, -1)));
    EXPECT_TRUE(WorthRetrying(LibraryKind::kPendrel, At(Step::kCard, 4)));
    EXPECT_TRUE(
        WorthRetrying(LibraryKind::kCorvex, AttemptRecord{Outcome::Done(Step::kRead), true}));
    EXPECT_FALSE(WorthRetrying(LibraryKind::kCorvex, At(Step::kRead, 10)));   // link closed
    EXPECT_FALSE(WorthRetrying(LibraryKind::kCorvex, At(Step::kWrite, -2)));  // nothing sent
    EXPECT_FALSE(WorthRetrying(
        LibraryKind::kCorvex, AttemptRecord{Outcome::Failed(Step::kAuthenticate, 0), false, true}));
}

}  // namespace
}  // namespace cardkit
