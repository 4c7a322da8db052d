// SPDX-License-Identifier: MIT
// The operations of the FTDI D2XX driver library that the USB encoder uses, declared by us: the
// eight it cannot work without, and optional ones it binds by name when the driver has them.
//
// On Windows the driver is FTD2XX.dll (standard calling convention, imported by ordinal); on Linux
// it is a shared object exporting the same function names with C linkage (libftd2xx.so, our
// libftdi1 backend, or the USB encoder emulator). DWORD and ULONG are 32 bits on both.
#pragma once

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define D2XX_CALL __stdcall
#else
#define D2XX_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void* FT_HANDLE;
typedef uint32_t FT_STATUS;

#define FT_OK 0u
#define FT_INVALID_HANDLE 1u
#define FT_DEVICE_NOT_FOUND 2u
#define FT_DEVICE_NOT_OPENED 3u
#define FT_IO_ERROR 4u
#define FT_INVALID_PARAMETER 6u
#define FT_OTHER_ERROR 18u

// FT_ListDevices flags: FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER lists every device by its
// serial-number string into an array of buffer pointers.
#define FT_LIST_NUMBER_ONLY 0x80000000u
#define FT_LIST_BY_INDEX 0x40000000u
#define FT_LIST_ALL 0x20000000u
#define FT_OPEN_BY_SERIAL_NUMBER 1u
#define FT_OPEN_BY_DESCRIPTION 2u

// FT_Purge masks.
#define FT_PURGE_RX 1u
#define FT_PURGE_TX 2u

#define FT_BITS_8 8u
#define FT_STOP_BITS_1 0u
#define FT_PARITY_SPACE 4u

// Windows ordinals of the operations in FTD2XX.dll.
#define FT_ORDINAL_CLOSE 2
#define FT_ORDINAL_READ 3
#define FT_ORDINAL_WRITE 4
#define FT_ORDINAL_SET_BAUD_RATE 7
#define FT_ORDINAL_SET_DATA_CHARACTERISTICS 8
#define FT_ORDINAL_SET_TIMEOUTS 17
#define FT_ORDINAL_OPEN_EX 27
#define FT_ORDINAL_LIST_DEVICES 28

typedef FT_STATUS(D2XX_CALL* FT_ListDevices_t)(void* arg1, void* arg2, uint32_t flags);
typedef FT_STATUS(D2XX_CALL* FT_OpenEx_t)(void* arg, uint32_t flags, FT_HANDLE* handle);
typedef FT_STATUS(D2XX_CALL* FT_SetBaudRate_t)(FT_HANDLE handle, uint32_t baud);
typedef FT_STATUS(D2XX_CALL* FT_SetDataCharacteristics_t)(FT_HANDLE handle, uint8_t wordLength,
                                                          uint8_t stopBits, uint8_t parity);
typedef FT_STATUS(D2XX_CALL* FT_SetTimeouts_t)(FT_HANDLE handle, uint32_t readTimeoutMs,
                                               uint32_t writeTimeoutMs);
typedef FT_STATUS(D2XX_CALL* FT_Write_t)(FT_HANDLE handle, void* buffer, uint32_t count,
                                         uint32_t* written);
typedef FT_STATUS(D2XX_CALL* FT_Read_t)(FT_HANDLE handle, void* buffer, uint32_t count,
                                        uint32_t* read);
typedef FT_STATUS(D2XX_CALL* FT_Close_t)(FT_HANDLE handle);
// Optional operations, bound by name (no ordinal is known for them).
typedef FT_STATUS(D2XX_CALL* FT_Purge_t)(FT_HANDLE handle, uint32_t mask);
typedef FT_STATUS(D2XX_CALL* FT_GetQueueStatus_t)(FT_HANDLE handle, uint32_t* received);
// The chip holds received bytes until 62 are waiting or this many milliseconds have passed.
typedef FT_STATUS(D2XX_CALL* FT_SetLatencyTimer_t)(FT_HANDLE handle, uint8_t milliseconds);
typedef FT_STATUS(D2XX_CALL* FT_GetLatencyTimer_t)(FT_HANDLE handle, uint8_t* milliseconds);

#ifdef __cplusplus
}
#endif
