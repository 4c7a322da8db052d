// SPDX-License-Identifier: MIT
// Whether a dump is of the card on the encoder: a restore onto a card with another serial is
// allowed (block 0, with the serial, is never written), but the front end says so.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "tools/cardkit/card/dump_formats.h"
#include "tools/cardkit/library/card_library.h"

namespace cardkit {

using SerialBytes = std::array<std::uint8_t, 4>;

// The serial a dump is of: its own record (a JSON dump's UID), else its block 0's first four
// bytes; nothing when it holds neither.
std::optional<SerialBytes> ImageSerial(const CardDump& image);

struct SerialMismatch {
    SerialBytes image;
    SerialBytes card;
};

// Nothing when the dump is of this card or does not say which card it is of.
std::optional<SerialMismatch> CompareSerial(const CardDump& image, const CardSerial& card);

}  // namespace cardkit
