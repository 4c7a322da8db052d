// SPDX-License-Identifier: MIT
// The encoders rfencd --emulate serves, by the names it gives them.
#pragma once

namespace rfencd::network_test {

inline constexpr const char* kEncoders[] = {"corvex", "pendrel"};
inline constexpr int kEncoderCount = 2;

}  // namespace rfencd::network_test
