// SPDX-License-Identifier: MIT
#include "tools/cardkit/library/encoder_status.h"

#include <array>
#include <cstdio>

namespace cardkit {

namespace {

std::optional<int> Decimal(int byte, int low, int high) {
    const int tens = byte >> 4, ones = byte & 0x0F;
    if (tens > 9 || ones > 9) {
        return std::nullopt;
    }
    const int value = tens * 10 + ones;
    return value >= low && value <= high ? std::optional<int>(value) : std::nullopt;
}

bool Shows(const EncoderStatus& status, std::time_t when) {
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) {
        return false;
    }
    return status.month == local.tm_mon + 1 && status.day == local.tm_mday &&
           status.hour == local.tm_hour && status.minute == local.tm_min;
}

}  // namespace

std::string EncoderStatus::ClockText() const {
    if (!ClockValid()) {
        return "not a valid date and time";
    }
    char text[16];
    std::snprintf(text, sizeof text, "%02d-%02d %02d:%02d", *month, *day, *hour, *minute);
    return text;
}

std::optional<EncoderStatus> DecodeStatus(std::string_view text) {
    if (text.size() != 10) {
        return std::nullopt;
    }
    std::array<int, 5> bytes{};
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int c = static_cast<unsigned char>(text[i]);
        if (c < 0x30 || c > 0x3F) {
            return std::nullopt;
        }
        bytes[i / 2] = bytes[i / 2] * 16 + (c - 0x30);
    }
    EncoderStatus status;
    status.firmware = bytes[0];
    status.month = Decimal(bytes[1], 1, 12);
    status.day = Decimal(bytes[2], 1, 31);
    status.hour = Decimal(bytes[3], 0, 23);
    status.minute = Decimal(bytes[4], 0, 59);
    return status;
}

bool ClockMatches(const EncoderStatus& status, std::time_t when) {
    return status.ClockValid() && (Shows(status, when) || Shows(status, when - 60));
}

}  // namespace cardkit
