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

std::string BlockList(const std::vector<int>& blocks, std::string_view whenEmpty) {
    if (blocks.empty()) {
        return std::string(whenEmpty);
    }
    std::string text;
    for (std::size_t i = 0; i < blocks.size();) {
        std::size_t j = i;
        while (j + 1 < blocks.size() && blocks[j + 1] == blocks[j] + 1) {
            ++j;
        }
        text += (text.empty() ? "" : ", ") + std::to_string(blocks[i]);
        if (j > i) {
            text += "-" + std::to_string(blocks[j]);
        }
        i = j + 1;
    }
    return text;
}

}  // namespace cardkit
