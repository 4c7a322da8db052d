// SPDX-License-Identifier: MIT
// Results of the exported operations.
#pragma once

#include <cstdint>

namespace rfenc::corvex {

inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kFailed = -1;
inline constexpr std::int32_t kBadBuffer = -2;
inline constexpr std::int32_t kLinkClosed = 10;

}  // namespace rfenc::corvex
