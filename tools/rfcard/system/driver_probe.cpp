// SPDX-License-Identifier: MIT
#include "tools/rfcard/system/driver_probe_internal.h"

#include <cstddef>
#include <cstdint>

namespace rfcard {

namespace {

// pendrel's list: 255 serial-number buffers of 16 bytes behind a null-terminated pointer array.
constexpr std::size_t kMaxListed = 255;
constexpr std::size_t kSerialSize = 16;

}  // namespace

void ListD2xxDevices(FT_ListDevices_t list, DriverProbe& probe) {
    std::array<std::array<char, kSerialSize>, kMaxListed> serials{};
    std::array<char*, kMaxListed + 1> entries{};
    for (std::size_t i = 0; i < kMaxListed; ++i) {
        entries[i] = serials[i].data();
    }
    std::uint32_t count = 0;
    const FT_STATUS status = list(entries.data(), &count, FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER);
    if (status != FT_OK) {
        probe.listStatus = status;
        return;
    }
    probe.listed = true;
    for (std::size_t i = 0; i < count && i < kMaxListed; ++i) {
        serials[i].back() = '\0';
        probe.serials.emplace_back(serials[i].data());
    }
}

}  // namespace rfcard
