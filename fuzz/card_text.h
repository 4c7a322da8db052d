// SPDX-License-Identifier: MIT
// Shared by the fuzz targets of the card core's readers: what an error message may not hold.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"

namespace rfenc::fuzz {

// An error about a file that may hold keys never quotes it: no run of 12 hex digits (a key's
// length) from the input shows up in the message.
inline void CheckNoKeyQuoted(std::string_view input, const std::string& error) {
    constexpr std::size_t kKeyDigits = 12;
    std::size_t run = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        run = std::isxdigit(static_cast<unsigned char>(input[i])) != 0 ? run + 1 : 0;
        if (run >= kKeyDigits) {
            FUZZ_CHECK(error.find(input.substr(i + 1 - kKeyDigits, kKeyDigits)) ==
                       std::string::npos);
        }
    }
}

}  // namespace rfenc::fuzz
