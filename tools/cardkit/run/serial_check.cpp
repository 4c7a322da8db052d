// SPDX-License-Identifier: MIT
#include "tools/cardkit/run/serial_check.h"

#include <algorithm>

namespace cardkit {

std::optional<SerialBytes> ImageSerial(const CardDump& image) {
    if (image.serial) {
        return *image.serial;
    }
    if (!image.present[0]) {
        return std::nullopt;
    }
    SerialBytes serial{};
    std::copy_n(image.image.begin(), serial.size(), serial.begin());
    return serial;
}

std::optional<SerialMismatch> CompareSerial(const CardDump& image, const CardSerial& card) {
    const auto serial = ImageSerial(image);
    if (!serial || *serial == card.bytes) {
        return std::nullopt;
    }
    return SerialMismatch{*serial, card.bytes};
}

}  // namespace cardkit
