// SPDX-License-Identifier: MIT
// How the library reaches the D2XX driver: one table of the operations it uses. The first eight
// every driver has; the optional ones are null when the driver lacks them, and the library then
// works without them.
//
// Link-time seam: the shared library links the real binding (driver_binding_linux.cpp or
// driver_binding_windows.cpp), the unit tests link a scripted fake.
#pragma once

#include <cstdint>

#include "platform/d2xx.h"

namespace rfenc::pendrel {

struct D2xxDriver {
    FT_ListDevices_t listDevices;
    FT_OpenEx_t openEx;
    FT_SetBaudRate_t setBaudRate;
    FT_SetDataCharacteristics_t setDataCharacteristics;
    FT_SetTimeouts_t setTimeouts;
    FT_Write_t write;
    FT_Read_t read;
    FT_Close_t close;
    // Optional.
    FT_Purge_t purge;
    FT_GetQueueStatus_t getQueueStatus;
    FT_SetLatencyTimer_t setLatencyTimer;
    FT_GetLatencyTimer_t getLatencyTimer;
};

// The driver bound when the library was loaded, or null when there is none; then the encoder
// cannot be opened and every exchange fails at the write.
const D2xxDriver* BoundDriver();

// Milliseconds on a monotonic clock, the one the driver's time-outs run on (in the unit tests the
// scripted driver's virtual clock): late windows are measured with it.
std::uint64_t LinkClockMs();

}  // namespace rfenc::pendrel
