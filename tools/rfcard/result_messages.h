// SPDX-License-Identifier: MIT
// A clear message and an exit code for every result an export can give, per library.
#pragma once

#include <string>

#include "tools/rfcard/card_library.h"

namespace rfcard {

struct ResultText {
    std::string message;  // e.g. "authentication failed"
    int exitCode;
};

// What `outcome` means for a host of `library`. For a success: "ok" and 0.
ResultText DescribeOutcome(LibraryKind library, const Outcome& outcome);

// "rf_authentication returned -1: authentication failed (...)" style text for error output.
std::string FailureLine(LibraryKind library, const Outcome& outcome);

}  // namespace rfcard
