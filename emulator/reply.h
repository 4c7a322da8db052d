// SPDX-License-Identifier: MIT
// One answer of an emulated device: the bytes to send and how long to wait before sending them.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace rfenc::emu {

using Bytes = std::vector<std::uint8_t>;

struct Reply {
    Bytes bytes;
    std::chrono::milliseconds delay{0};
};

// 8-bit additive sum of a run of bytes.
inline std::uint8_t Sum8(const std::uint8_t* data, std::size_t size) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) {
        sum += data[i];
    }
    return static_cast<std::uint8_t>(sum & 0xFF);
}

}  // namespace rfenc::emu
