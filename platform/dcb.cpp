// SPDX-License-Identifier: MIT
#include <cstring>

#include "platform/os.h"

namespace rfenc::os {

namespace {
// The flags in a DCB are bit-fields with no name for the whole word, so both functions copy it as
// bytes at offset 4 + 4 = 8.
constexpr std::size_t kFlagsOffset = 8;  // after DCBlength and BaudRate
}

DWORD DcbFlagsWord(const DCB& dcb) {
    DWORD word = 0;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(&dcb) + kFlagsOffset, sizeof word);
    return word;
}

void SetDcbFlagsWord(DCB& dcb, DWORD word) {
    std::memcpy(reinterpret_cast<unsigned char*>(&dcb) + kFlagsOffset, &word, sizeof word);
}

}  // namespace rfenc::os
