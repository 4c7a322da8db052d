// SPDX-License-Identifier: MIT
#include "tools/rfcard/result_messages.h"

#include <gtest/gtest.h>

#include "tools/rfcard/exit_codes.h"

namespace rfcard {
namespace {

// Pins down how a library, a step and the raw code of that step turn into the text and exit code a
// user gets. One table drives failures of both libraries through DescribeOutcome; a second test
// covers success, an operation the library lacks and the single line built by FailureLine. The
// same number reads differently by step: 1 from pendrel means no card at kCard but a refused read
// at kRead.
TEST(ResultMessages, EveryLibraryResultHasAMessageAndAnExitCode) {
    constexpr auto C = LibraryKind::kCorvex;
    constexpr auto P = LibraryKind::kPendrel;
    // The message is a fragment that must occur in the text, while exit must match exactly. Code 0
    // is a failure at kInit, so zero alone does not mean success.
    const struct {
        LibraryKind library;
        Step step;
        std::int64_t code;
        const char* message;
        int exit;
    } cases[] = {
        {C, Step::kInit, 0, "port could not be opened", kExitUnavailable},
        {C, Step::kInit, -3, "link already open", kExitUnavailable},
        {C, Step::kRead, 10, "link not open", kExitUnavailable},
        {C, Step::kRead, -2, "buffer check failed", kExitRefused},
        {C, Step::kCard, -1, "no card", kExitNoCard},
        {C, Step::kLoadKey, -1, "key not accepted", kExitAuthFailed},
        {C, Step::kAuthenticate, -1, "authentication failed", kExitAuthFailed},
        {C, Step::kRead, -1, "read refused", kExitRefused},
        {C, Step::kWrite, -1, "write refused", kExitRefused},
        {C, Step::kBeep, -1, "could not send", kExitCommFailure},
        {C, Step::kStatus, -1, "no valid status", kExitCommFailure},
        {C, Step::kRead, 99, "unexpected result 99", kExitCommFailure},
        {P, Step::kInit, 0, "no USB encoder found", kExitUnavailable},
        {P, Step::kCard, 1, "no card", kExitNoCard},
        {P, Step::kCard, 3, "USB write failed", kExitCommFailure},
        {P, Step::kRead, 4, "USB read failed", kExitCommFailure},
        {P, Step::kLoadKey, 1, "key not accepted", kExitAuthFailed},
        {P, Step::kAuthenticate, 1, "authentication failed", kExitAuthFailed},
        {P, Step::kRead, 1, "read refused", kExitRefused},
        {P, Step::kWrite, 1, "write refused", kExitRefused},
        {P, Step::kDisplay, 1, "not done", kExitRefused},
        {P, Step::kLock, 1, "code refused", kExitRefused},
        {P, Step::kComOpen, -1, "COM port could not be opened", kExitUnavailable},
        {P, Step::kComGet, 2, "request not sent", kExitCommFailure},
        {P, Step::kComGet, 3, "no complete reply", kExitCommFailure},
        {P, Step::kComGet, 4, "checksum mismatch", kExitCommFailure},
        {P, Step::kComSend, 3, "no answer", kExitCommFailure},
        {P, Step::kComSend, 4, "did not acknowledge", kExitRefused},
    };
    // EXPECT rather than ASSERT lets the loop go on after a bad row, so one run shows every
    // mismatch, told apart by step and code.
    for (const auto& c : cases) {
        const ResultText text = DescribeOutcome(c.library, Outcome::Failed(c.step, c.code));
        EXPECT_NE(text.message.find(c.message), std::string::npos)
            << StepExport(c.step) << " " << c.code << ": " << text.message;
        EXPECT_EQ(text.exitCode, c.exit) << StepExport(c.step) << " " << c.code;
    }
}

TEST(ResultMessages, SuccessAndMissingOperations) {
    EXPECT_EQ(DescribeOutcome(LibraryKind::kCorvex, Outcome::Done(Step::kRead)).exitCode, 0);
    // The table above has a kDisplay row for pendrel only; for corvex the step is reported as not
    // offered, with no result code involved.
    const ResultText missing =
        DescribeOutcome(LibraryKind::kCorvex, Outcome::NotOffered(Step::kDisplay));
    EXPECT_EQ(missing.exitCode, kExitNotOffered);
    EXPECT_NE(missing.message.find("corvex library does not offer"), std::string::npos);
    // Compared whole, so the exported name, the code and the message must keep this order and
    // punctuation.
    EXPECT_EQ(FailureLine(LibraryKind::kPendrel, Outcome::Failed(Step::kWrite, 1)),
              "rf_write returned 1: write refused");
}

}  // namespace
}  // namespace rfcard
