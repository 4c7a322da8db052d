// SPDX-License-Identifier: MIT
// What went wrong, in the classes every front end tells apart: a run on the card, a library call
// or a file ends in one of these. rfcard uses the values as its exit codes; a service names them
// with FaultName.
#pragma once

#include <string>

namespace cardkit {

enum Fault : int {
    kNoFault = 0,
    kBadRequest = 1,   // a bad value, no key, a bad key file, a trailer refused before sending
    kUnavailable = 2,  // library, export, encoder, port or emulator not available
    kNoCard = 3,       // no card in the field
    kAuthFailed = 4,   // key not accepted or authentication failed
    kRefused = 5,      // read, write or another operation refused
    kCommFailure = 6,  // the exchange with the device failed
    kPartial = 7,      // a run that did some blocks only
    kNotOffered = 8,   // the library does not offer the operation
    kFileError = 9,    // a card image file could not be read or written
};

// A stable name for machine-readable output: "no_fault", "bad_request", "unavailable", "no_card",
// "auth_failed", "refused", "comm_failure", "partial", "not_offered", "file_error".
const char* FaultName(Fault fault);

// A failure with its class and a message for people (never holding a key).
struct Problem {
    Fault fault = kNoFault;
    std::string message;
};

}  // namespace cardkit
