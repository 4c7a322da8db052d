// SPDX-License-Identifier: MIT
#include "pendrel/hex_text.h"

namespace rfenc::pendrel {

namespace {
// Converts bytes to and from hex text, two characters per byte, high nibble first; the converters
// check no text length, which HasAtLeast can do beforehand.
char NibbleChar(unsigned nibble) {
    // 0x37 + 10 is 0x41, so nibbles 10 to 15 give A to F.
    return static_cast<char>(nibble < 10 ? 0x30 + nibble : 0x37 + nibble);
}
}  // namespace

void HexToBytes(const char* text, std::span<std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = HexPairValue(text[2 * i], text[2 * i + 1]);
    }
}

void BytesToHex(std::span<const std::uint8_t> bytes, char* text) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[2 * i] = NibbleChar(bytes[i] >> 4u);
        text[2 * i + 1] = NibbleChar(bytes[i] & 0x0Fu);
    }
}

bool HasAtLeast(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '\0') {
            return false;
        }
    }
    return true;
}

}  // namespace rfenc::pendrel
