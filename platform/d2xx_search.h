// SPDX-License-Identifier: MIT
// Where the USB encoder's D2XX driver is looked for on Linux, in this order:
//   1. the shared object RFENC_D2XX names, when it is set, and then only it (a test that points
//      at a stand-in never reaches real hardware instead);
//   2. FTDI's libftd2xx.so, found by the dynamic loader;
//   3. pendrel's own backend over libftdi1.so.2.
// The one home of this order: pendrel binds its driver by it, and rfcard's doctor reports what
// pendrel would bind by it.
#pragma once

#include <array>
#include <cstddef>

namespace rfenc::d2xx {

inline constexpr char kDriverPathVariable[] = "RFENC_D2XX";
inline constexpr char kFtdiDriverLibrary[] = "libftd2xx.so";
inline constexpr char kLibftdi1Library[] = "libftdi1.so.2";

enum class DriverSource {
    kVariable,  // the library RFENC_D2XX names
    kFtd2xx,    // FTDI's libftd2xx
    kLibftdi1,  // pendrel's backend over libftdi1
};

struct DriverCandidate {
    DriverSource source;
    const char* library;  // what dlopen is given
};

struct SearchOrder {
    std::array<DriverCandidate, 2> candidates;
    std::size_t count;
    const DriverCandidate* begin() const { return candidates.data(); }
    const DriverCandidate* end() const { return candidates.data() + count; }
};

// The candidates in the order they are tried, given RFENC_D2XX's value (null or "" when unset).
constexpr SearchOrder DriverSearchOrder(const char* variableValue) {
    if (variableValue != nullptr && *variableValue != '\0') {
        return {{{{DriverSource::kVariable, variableValue}, {}}}, 1};
    }
    return {{{{DriverSource::kFtd2xx, kFtdiDriverLibrary},
              {DriverSource::kLibftdi1, kLibftdi1Library}}},
            2};
}

}  // namespace rfenc::d2xx
