// SPDX-License-Identifier: MIT
#include "corvex/hex_rules.h"

namespace rfenc::corvex {

namespace {

unsigned Code(char c) {
    // Goes through unsigned char so that a character above 0x7F gives 128 to 255 even where char
    // is signed.
    return static_cast<unsigned char>(c);
}

unsigned RuleAValue(char c) {
    const unsigned code = Code(c);
    if (code >= 0x41) {
        return code - 0x37;
    }
    if (code >= 0x30) {
        return code - 0x30;
    }
    return code;
}

unsigned RuleBValue(char c) {
    const unsigned code = Code(c);
    // The mask folds lower case onto upper case: 'a' is 0x61 - 0x37 = 0x2A, which becomes 10.
    return (code >= 0x41 ? code - 0x37 : code - 0x30) & 0x0Fu;
}

}  // namespace

char UpperHexDigit(unsigned nibble) {
    nibble &= 0x0Fu;
    return static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + (nibble - 10));
}

std::uint8_t RuleAByte(char high, char low) {
    // The low value is not masked to four bits, so "0A" gives 0x0A but "0a" gives 0x2A.
    return static_cast<std::uint8_t>(((RuleAValue(high) << 4) | RuleAValue(low)) & 0xFFu);
}

std::uint8_t RuleBByte(char high, char low) {
    return static_cast<std::uint8_t>(RuleBValue(high) * 16u + RuleBValue(low));
}

char StatusChar(unsigned nibble) {
    // No jump to letters: 13 gives 0x3D, the character '='.
    return static_cast<char>(0x30u | (nibble & 0x0Fu));
}

bool ZeroWithin(const void* bytes, std::size_t count) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < count; ++i) {
        if (p[i] == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace rfenc::corvex
