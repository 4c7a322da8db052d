// SPDX-License-Identifier: MIT
#include "tools/rfcard/cli/exit_codes.h"

namespace rfcard {

const std::vector<ExitCodeText>& ExitCodeTable() {
    static const std::vector<ExitCodeText> table{
        {kExitOk, "ok"},
        {kExitUsage,
         "usage: bad command line or value, no key, bad key file; not confirmed, or --yes "
         "needed without a terminal to ask on"},
        {kExitUnavailable, "library, export, encoder, port or emulator not available"},
        {kExitNoCard, "no card"},
        {kExitAuthFailed, "key not accepted or authentication failed"},
        {kExitRefused, "read, write or other operation refused"},
        {kExitCommFailure, "communication with the device failed"},
        {kExitPartial,
         "partial: a dump, restore, format or copy that did some blocks only, or a batch that "
         "issued some cards only"},
        {kExitNotOffered, "the chosen library does not offer this command"},
        {kExitFileError, "a card image file, or the output, could not be read or written"},
    };
    return table;
}

}  // namespace rfcard
