// SPDX-License-Identifier: MIT
#include "tools/cardkit/library/result_messages.h"

#include <gtest/gtest.h>

#include "tools/cardkit/library/fault.h"

namespace cardkit {
namespace {

TEST(ResultMessages, EveryLibraryResultHasAMessageAndAnExitCode) {
    constexpr auto C = LibraryKind::kCorvex;
    constexpr auto P = LibraryKind::kPendrel;
    const struct {
        LibraryKind library;
        Step step;
        std::int64_t code;
        const char* message;
        Fault exit;
    } cases[] = {
        {C, Step::kInit, 0, "port could not be opened", kUnavailable},
        {C, Step::kInit, -3, "link already open", kUnavailable},
        {C, Step::kRead, 10, "link not open", kUnavailable},
        {C, Step::kRead, -2, "buffer check failed", kRefused},
        {C, Step::kCard, -1, "no card", kNoCard},
        {C, Step::kLoadKey, -1, "key not accepted", kAuthFailed},
        {C, Step::kAuthenticate, -1, "authentication failed", kAuthFailed},
        {C, Step::kRead, -1, "read refused", kRefused},
        {C, Step::kWrite, -1, "write refused", kRefused},
        {C, Step::kBeep, -1, "could not send", kCommFailure},
        {C, Step::kStatus, -1, "no valid status", kCommFailure},
        {C, Step::kRead, 99, "unexpected result 99", kCommFailure},
        {P, Step::kInit, 0, "no USB encoder found", kUnavailable},
        {P, Step::kCard, 1, "no card", kNoCard},
        {P, Step::kCard, 3, "USB write failed", kCommFailure},
        {P, Step::kRead, 4, "USB read failed", kCommFailure},
        {P, Step::kLoadKey, 1, "key not accepted", kAuthFailed},
        {P, Step::kAuthenticate, 1, "authentication failed", kAuthFailed},
        {P, Step::kRead, 1, "read refused", kRefused},
        {P, Step::kWrite, 1, "write refused", kRefused},
        {P, Step::kDisplay, 1, "not done", kRefused},
        {P, Step::kLock, 1, "code refused", kRefused},
        {P, Step::kComOpen, -1, "COM port could not be opened", kUnavailable},
        {P, Step::kComGet, 2, "request not sent", kCommFailure},
        {P, Step::kComGet, 3, "no complete reply", kCommFailure},
        {P, Step::kComGet, 4, "checksum mismatch", kCommFailure},
        {P, Step::kComSend, 3, "no answer", kCommFailure},
        {P, Step::kComSend, 4, "did not acknowledge", kRefused},
    };
    for (const auto& c : cases) {
        const ResultText text = DescribeOutcome(c.library, Outcome::Failed(c.step, c.code));
        EXPECT_NE(text.message.find(c.message), std::string::npos)
            << StepExport(c.step) << " " << c.code << ": " << text.message;
        EXPECT_EQ(text.fault, c.exit) << StepExport(c.step) << " " << c.code;
    }
}

TEST(ResultMessages, SuccessAndMissingOperations) {
    EXPECT_EQ(DescribeOutcome(LibraryKind::kCorvex, Outcome::Done(Step::kRead)).fault, 0);
    const ResultText missing =
        DescribeOutcome(LibraryKind::kCorvex, Outcome::NotOffered(Step::kDisplay));
    EXPECT_EQ(missing.fault, kNotOffered);
    EXPECT_NE(missing.message.find("corvex library does not offer"), std::string::npos);
    EXPECT_EQ(FailureLine(LibraryKind::kPendrel, Outcome::Failed(Step::kWrite, 1)),
              "rf_write returned 1: write refused");
}

}  // namespace
}  // namespace cardkit
