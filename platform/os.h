// SPDX-License-Identifier: MIT
// The operating-system interface the encoder libraries are written against.
//
// The libraries speak the Win32 serial-port and timing API. This header declares our own copy of
// the small part they use, with the same names, types, layouts and values, inside rfenc::os. Three
// implementations exist and one is picked at link time:
//   os_windows.cpp  forwards to the real Win32 API,
//   posix/          implements it over termios, poll and a monotonic clock,
//   fake/           records every call and returns scripted results, with virtual time (tests).
// Nothing here includes <windows.h>; only os_windows.cpp does.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rfenc::os {

using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using BOOL = std::int32_t;
using Handle = void*;

inline constexpr BOOL kTrue = 1;
inline constexpr BOOL kFalse = 0;

// INVALID_HANDLE_VALUE: all bits set, pointer-sized.
inline Handle InvalidHandle() {
    return reinterpret_cast<Handle>(static_cast<std::intptr_t>(-1));
}

// CreateFileA arguments.
inline constexpr DWORD kGenericRead = 0x80000000u;
inline constexpr DWORD kGenericWrite = 0x40000000u;
inline constexpr DWORD kOpenExisting = 3;
inline constexpr DWORD kFileAttributeNormal = 0x00000080u;
inline constexpr DWORD kFileFlagOverlapped = 0x40000000u;

// GetLastError values the libraries tell apart.
inline constexpr DWORD kErrorIoIncomplete = 996;
inline constexpr DWORD kErrorIoPending = 997;
inline constexpr DWORD kErrorFileNotFound = 2;
inline constexpr DWORD kErrorAccessDenied = 5;
inline constexpr DWORD kErrorInvalidHandle = 6;
inline constexpr DWORD kErrorGenFailure = 31;
inline constexpr DWORD kErrorInvalidParameter = 87;
inline constexpr DWORD kErrorOperationAborted = 995;
inline constexpr DWORD kErrorCounterTimeout = 1121;

// PurgeComm flags.
inline constexpr DWORD kPurgeTxAbort = 0x0001;
inline constexpr DWORD kPurgeRxAbort = 0x0002;
inline constexpr DWORD kPurgeTxClear = 0x0004;
inline constexpr DWORD kPurgeRxClear = 0x0008;

// ClearCommError error bits.
inline constexpr DWORD kCeRxOver = 0x0001;
inline constexpr DWORD kCeOverrun = 0x0002;
inline constexpr DWORD kCeRxParity = 0x0004;
inline constexpr DWORD kCeFrame = 0x0008;
inline constexpr DWORD kCeBreak = 0x0010;
inline constexpr DWORD kCeIoe = 0x0400;
inline constexpr DWORD kCeMode = 0x8000;

// DCB.Parity values.
inline constexpr BYTE kNoParity = 0;
inline constexpr BYTE kOddParity = 1;
inline constexpr BYTE kEvenParity = 2;
inline constexpr BYTE kMarkParity = 3;
inline constexpr BYTE kSpaceParity = 4;

// DCB.StopBits values.
inline constexpr BYTE kOneStopBit = 0;
inline constexpr BYTE kOne5StopBits = 1;
inline constexpr BYTE kTwoStopBits = 2;

// MessageBeep(0xFFFFFFFF): the simple beep.
inline constexpr unsigned kSimpleBeep = 0xFFFFFFFFu;

// The Win32 DCB, 28 bytes, with its bit-field flag word.
struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
static_assert(sizeof(DCB) == 28, "DCB must keep the Win32 layout");

// The flag word of a DCB as one 32-bit value (bit 0 is fBinary).
DWORD DcbFlagsWord(const DCB& dcb);
void SetDcbFlagsWord(DCB& dcb, DWORD word);

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};

struct COMSTAT {
    DWORD flags;  // fCtsHold .. fTxim bit-fields, unused by the libraries
    DWORD cbInQue;
    DWORD cbOutQue;
};

struct OVERLAPPED {
    std::uintptr_t Internal;
    std::uintptr_t InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    Handle hEvent;
};

// Handles and events.
Handle CreateFileA(const char* name, DWORD access, DWORD shareMode, void* security,
                   DWORD disposition, DWORD flagsAndAttributes, Handle templateFile);
BOOL CloseHandle(Handle handle);
Handle CreateEventA(void* security, BOOL manualReset, BOOL initialState, const char* name);
DWORD GetLastError();

// Serial port settings.
BOOL SetupComm(Handle port, DWORD inQueue, DWORD outQueue);
BOOL PurgeComm(Handle port, DWORD flags);
BOOL GetCommState(Handle port, DCB* dcb);
BOOL SetCommState(Handle port, const DCB* dcb);
BOOL GetCommTimeouts(Handle port, COMMTIMEOUTS* timeouts);
BOOL SetCommTimeouts(Handle port, const COMMTIMEOUTS* timeouts);
BOOL ClearCommError(Handle port, DWORD* errors, COMSTAT* stat);

// I/O. `overlapped` is null for a port opened without kFileFlagOverlapped.
BOOL ReadFile(Handle file, void* buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped);
BOOL WriteFile(Handle file, const void* buffer, DWORD count, DWORD* written,
               OVERLAPPED* overlapped);
BOOL GetOverlappedResult(Handle file, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait);

// Time and sound.
void Sleep(DWORD milliseconds);
DWORD SleepEx(DWORD milliseconds, BOOL alertable);
DWORD GetTickCount();
BOOL MessageBeep(unsigned type);

}  // namespace rfenc::os
