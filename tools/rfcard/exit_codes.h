// SPDX-License-Identifier: MIT
// Exit codes of rfcard, for scripts. Each failure of a library call maps to one of them
// (result_messages.cpp); the usage text lists them.
#pragma once

namespace rfcard {

enum ExitCode : int {
    kExitOk = 0,
    kExitUsage = 1,        // bad command line, bad input value, no key given, bad key file
    kExitUnavailable = 2,  // library, export, encoder, port or emulator not available
    kExitNoCard = 3,       // no card in the field
    kExitAuthFailed = 4,   // key not accepted or authentication failed
    kExitRefused = 5,      // read, write or another operation refused
    kExitCommFailure = 6,  // the exchange with the device failed
    kExitPartial = 7,      // dump or restore done for some blocks only
    kExitNotOffered = 8,   // the chosen library does not offer this operation
    kExitFileError = 9,    // a card image file could not be read or written
};

}  // namespace rfcard
