// SPDX-License-Identifier: MIT
#include "tools/cardkit/text/values.h"

namespace cardkit {

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

std::optional<int> ParseIntInRange(std::string_view text, int low, int high) {
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

}  // namespace cardkit
