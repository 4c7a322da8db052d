// SPDX-License-Identifier: MIT
// Exit codes of rfcard, for scripts: the card core's fault classes (fault.h), and 0. Each failure
// of a library call maps to one of them (result_messages.cpp); ExitCodeTable says what each means.
#pragma once

#include <vector>

#include "tools/cardkit/library/fault.h"

namespace rfcard {

enum ExitCode : int {
    kExitOk = cardkit::kNoFault,
    kExitUsage = cardkit::kBadRequest,  // bad command line, bad input value, no key, bad key file
    kExitUnavailable = cardkit::kUnavailable,  // library, export, encoder, port or emulator
    kExitNoCard = cardkit::kNoCard,            // no card in the field
    kExitAuthFailed = cardkit::kAuthFailed,    // key not accepted or authentication failed
    kExitRefused = cardkit::kRefused,          // read, write or another operation refused
    kExitCommFailure = cardkit::kCommFailure,  // the exchange with the device failed
    kExitPartial = cardkit::kPartial,          // dump or restore done for some blocks only
    kExitNotOffered = cardkit::kNotOffered,    // the library does not offer this operation
    kExitFileError = cardkit::kFileError,      // a card image file could not be read or written
};

struct ExitCodeText {
    int code;
    const char* text;
};

// Every exit code with what it means, as help and the manual page list them.
const std::vector<ExitCodeText>& ExitCodeTable();

}  // namespace rfcard
