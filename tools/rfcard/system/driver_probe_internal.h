// SPDX-License-Identifier: MIT
// What driver_probe_posix.cpp and driver_probe_windows.cpp share (driver_probe.cpp): the
// operations pendrel binds in a D2XX library and the listing of its devices, the same whichever
// loader found the library.
#pragma once

#include <array>

#include "platform/d2xx.h"
#include "tools/rfcard/system/driver_probe.h"

namespace rfcard {

// The operations pendrel cannot do without in a D2XX library.
inline constexpr std::array<const char*, 8> kRequiredD2xx{
    "FT_ListDevices", "FT_OpenEx", "FT_SetBaudRate", "FT_SetDataCharacteristics",
    "FT_SetTimeouts", "FT_Write",  "FT_Read",        "FT_Close"};

// The serial numbers of the devices the library's FT_ListDevices lists, as pendrel asks for them
// (255 buffers of 16 bytes behind a null-terminated pointer array); its status when it fails.
void ListD2xxDevices(FT_ListDevices_t list, DriverProbe& probe);

}  // namespace rfcard
