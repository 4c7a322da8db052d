// SPDX-License-Identifier: MIT
// Binds FTD2XX.dll at load time. The imports are resolved by ordinal through an import library
// built from a .def file (FT_ListDevices @28, FT_OpenEx @27, FT_SetBaudRate @7,
// FT_SetDataCharacteristics @8, FT_SetTimeouts @17, FT_Write @4, FT_Read @3, FT_Close @2, each
// NONAME), so the names below are only link-time names. The optional operations have no known
// ordinal: they are looked up by name in the loaded FTD2XX.dll, and stay null where it lacks them.
#include <windows.h>

#include <chrono>

#include "pendrel/driver.h"
#include "pendrel/wire_trace.h"

extern "C" {
FT_STATUS D2XX_CALL FT_ListDevices(void* arg1, void* arg2, uint32_t flags);
FT_STATUS D2XX_CALL FT_OpenEx(void* arg, uint32_t flags, FT_HANDLE* handle);
FT_STATUS D2XX_CALL FT_SetBaudRate(FT_HANDLE handle, uint32_t baud);
FT_STATUS D2XX_CALL FT_SetDataCharacteristics(FT_HANDLE handle, uint8_t wordLength,
                                              uint8_t stopBits, uint8_t parity);
FT_STATUS D2XX_CALL FT_SetTimeouts(FT_HANDLE handle, uint32_t readTimeoutMs,
                                   uint32_t writeTimeoutMs);
FT_STATUS D2XX_CALL FT_Write(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* written);
FT_STATUS D2XX_CALL FT_Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* read);
FT_STATUS D2XX_CALL FT_Close(FT_HANDLE handle);
}

namespace rfenc::pendrel {

namespace {

template <typename Function>
Function ByName(HMODULE module, const char* name) {
    if (module == nullptr) {
        return nullptr;
    }
    // Through the generic function type, which converts to and from every other.
    using Generic = void (*)();
    return reinterpret_cast<Function>(reinterpret_cast<Generic>(GetProcAddress(module, name)));
}

D2xxDriver ImportedDriver() {
    const HMODULE module = GetModuleHandleA("FTD2XX.dll");
    return D2xxDriver{FT_ListDevices,
                      FT_OpenEx,
                      FT_SetBaudRate,
                      FT_SetDataCharacteristics,
                      FT_SetTimeouts,
                      FT_Write,
                      FT_Read,
                      FT_Close,
                      ByName<FT_Purge_t>(module, "FT_Purge"),
                      ByName<FT_GetQueueStatus_t>(module, "FT_GetQueueStatus"),
                      ByName<FT_SetLatencyTimer_t>(module, "FT_SetLatencyTimer"),
                      ByName<FT_GetLatencyTimer_t>(module, "FT_GetLatencyTimer")};
}

}  // namespace

const D2xxDriver* BoundDriver() {
    static const D2xxDriver driver = [] {
        const D2xxDriver imported = ImportedDriver();
        wire::DriverBound("FTD2XX.dll, imported by ordinal", imported);
        return imported;
    }();
    return &driver;
}

std::uint64_t LinkClockMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace rfenc::pendrel
