// SPDX-License-Identifier: MIT
#include "tools/cardkit/library/fault.h"

namespace cardkit {

const char* FaultName(Fault fault) {
    switch (fault) {
        case kNoFault:
            return "no_fault";
        case kBadRequest:
            return "bad_request";
        case kUnavailable:
            return "unavailable";
        case kNoCard:
            return "no_card";
        case kAuthFailed:
            return "auth_failed";
        case kRefused:
            return "refused";
        case kCommFailure:
            return "comm_failure";
        case kPartial:
            return "partial";
        case kNotOffered:
            return "not_offered";
        case kFileError:
            return "file_error";
    }
    return "unknown";
}

}  // namespace cardkit
