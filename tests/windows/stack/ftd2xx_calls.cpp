// SPDX-License-Identifier: MIT
// Every export of the emulated FTD2XX.dll, with handle 0 (never a device's) and refused
// parameters, so no device is listed, opened or touched.
#include "platform/d2xx.h"
#include "tests/windows/stack/probe.h"

namespace rfenc::stackcheck {

// Builds the list that CheckLibrary walks: it finds each name in the export table, compares
// argument counts, makes the call through the probe and compares EAX with the status given here. A
// table entry without a call in this list counts as a failure, so a new export needs a line in
// both.
std::vector<ExportCall> Ftd2xxCalls() {
    // FT_OpenEx and FT_ListDevices take no device handle, so they refuse with FT_INVALID_PARAMETER
    // instead.
    return {
        MakeCall<FT_Close_t>("FT_Close", FT_INVALID_HANDLE, nullptr),
        MakeCall<FT_Read_t>("FT_Read", FT_INVALID_HANDLE, nullptr, nullptr, 0, nullptr),
        MakeCall<FT_Write_t>("FT_Write", FT_INVALID_HANDLE, nullptr, nullptr, 0, nullptr),
        MakeCall<FT_SetBaudRate_t>("FT_SetBaudRate", FT_INVALID_HANDLE, nullptr, 0),
        MakeCall<FT_SetDataCharacteristics_t>("FT_SetDataCharacteristics", FT_INVALID_HANDLE,
                                              nullptr, 0, 0, 0),
        MakeCall<FT_SetTimeouts_t>("FT_SetTimeouts", FT_INVALID_HANDLE, nullptr, 0, 0),
        MakeCall<FT_OpenEx_t>("FT_OpenEx", FT_INVALID_PARAMETER, nullptr, 0, nullptr),
        MakeCall<FT_ListDevices_t>("FT_ListDevices", FT_INVALID_PARAMETER, nullptr, nullptr, 0),
        MakeCall<FT_Purge_t>("FT_Purge", FT_INVALID_HANDLE, nullptr, 0),
        MakeCall<FT_GetQueueStatus_t>("FT_GetQueueStatus", FT_INVALID_HANDLE, nullptr, nullptr),
        MakeCall<FT_SetLatencyTimer_t>("FT_SetLatencyTimer", FT_INVALID_HANDLE, nullptr, 2),
        MakeCall<FT_GetLatencyTimer_t>("FT_GetLatencyTimer", FT_INVALID_HANDLE, nullptr, nullptr),
    };
}

}  // namespace rfenc::stackcheck
