// SPDX-License-Identifier: MIT
// A clear message and a fault class for every result an export can give, per library.
#pragma once

#include <string>

#include "tools/cardkit/library/card_library.h"
#include "tools/cardkit/library/fault.h"

namespace cardkit {

struct ResultText {
    std::string message;  // e.g. "authentication failed"
    Fault fault;
};

// What `outcome` means for a host of `library`. For a success: "ok" and kNoFault.
ResultText DescribeOutcome(LibraryKind library, const Outcome& outcome);

// "rf_authentication returned -1: authentication failed (...)" style text for error output.
std::string FailureLine(LibraryKind library, const Outcome& outcome);

}  // namespace cardkit
