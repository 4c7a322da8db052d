// SPDX-License-Identifier: MIT
// What a front end tells its user to do about a failure, in its own words (its options, its
// fields). The core's own messages name no option; a hint that is set is added to them.
#pragma once

#include <string>

namespace cardkit {

struct Hints {
    std::string giveKey;       // no key known for a sector: how to give one
    std::string giveKeyA;      // a trailer to restore whose key A is not known: how to give it
    std::string forceTrailer;  // a trailer that would lock the key used out: how to write it
};

}  // namespace cardkit
