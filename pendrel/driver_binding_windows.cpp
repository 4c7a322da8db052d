// Binds FTD2XX.dll at load time. The imports are resolved by ordinal through an import library
// built from a .def file (FT_ListDevices @28, FT_OpenEx @27, FT_SetBaudRate @7,
// FT_SetDataCharacteristics @8, FT_SetTimeouts @17, FT_Write @4, FT_Read @3, FT_Close @2, each
// NONAME), so the names below are only link-time names.
#include "pendrel/driver.h"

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
constexpr D2xxDriver kImportedDriver{
    FT_ListDevices, FT_OpenEx, FT_SetBaudRate, FT_SetDataCharacteristics,
    FT_SetTimeouts, FT_Write,  FT_Read,        FT_Close};
}  // namespace

const D2xxDriver* BoundDriver() {
    return &kImportedDriver;
}

}  // namespace rfenc::pendrel
