// SPDX-License-Identifier: MIT
// The OS layer on Windows: every call forwards to the Win32 API.
//
// Our structs have the Win32 layouts (checked below) and are copied with memcpy. The one mend:
// Windows opens COM ports above 9 only through the device path, so "COM10" or "COM10:" becomes
// "\\.\COM10"; every other name passes through unchanged.
#include <windows.h>

#include <cstring>
#include <string>
#include <string_view>

#include "platform/os.h"

namespace rfenc::os {

// Carries the library's serial and timing calls over to the native Win32 types, makes one system
// call for each and hands the result back. Settings, counters and byte counts pass through native
// locals, because the two sets of types are distinct to the compiler even where their layouts
// match. An OVERLAPPED instead goes through by address, as the system uses that record until the
// transfer ends. Nothing is stored here between calls. A failure shows in the returned BOOL or
// handle, and GetLastError has to be asked before another call on the same thread replaces the
// code.
static_assert(sizeof(DCB) == sizeof(::DCB), "DCB layout");
static_assert(sizeof(COMMTIMEOUTS) == sizeof(::COMMTIMEOUTS), "COMMTIMEOUTS layout");
static_assert(sizeof(COMSTAT) == sizeof(::COMSTAT), "COMSTAT layout");
static_assert(sizeof(OVERLAPPED) == sizeof(::OVERLAPPED), "OVERLAPPED layout");
// Equal sizes alone would not reveal a moved field, and the system signals whatever handle it
// finds at this offset.
static_assert(offsetof(OVERLAPPED, hEvent) == offsetof(::OVERLAPPED, hEvent), "OVERLAPPED.hEvent");
static_assert(sizeof(Handle) == sizeof(::HANDLE), "HANDLE size");
static_assert(sizeof(DWORD) == sizeof(::DWORD) && sizeof(BOOL) == sizeof(::BOOL), "DWORD/BOOL");

namespace {

// The destination starts uninitialised and is filled completely by the copy, which is why the
// sizes must match. Both types have to be trivially copyable.
template <typename To, typename From>
To Copy(const From& from) {
    static_assert(sizeof(To) == sizeof(From));
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

// "COMn" or "COMn:" with n from 10 upward, as the device path "\\.\COMn"; otherwise empty.
std::string DevicePathForHighPort(std::string_view name) {
    // The length test comes first, so the three-character comparison stays inside the view. Case
    // is ignored: "com12" gives "\\.\COM12".
    if (name.size() < 5 || ::_strnicmp(name.data(), "COM", 3) != 0) {
        return {};
    }
    std::string_view digits = name.substr(3);
    if (digits.back() == ':') {
        digits.remove_suffix(1);
    }
    // "COM9:" passes the length test above but leaves the single digit "9" here, so it keeps its
    // plain name. A leading zero, as in "COM010", is not rewritten either.
    if (digits.size() < 2 || digits.front() == '0') {
        return {};
    }
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return {};
        }
    }
    return "\\\\.\\COM" + std::string(digits);
}

// The caller's OVERLAPPED and the Win32 one share a layout: pass it through as is, so the
// system's pending state stays in the caller's record.
::OVERLAPPED* Native(OVERLAPPED* overlapped) {
    return reinterpret_cast<::OVERLAPPED*>(overlapped);
}

}  // namespace

Handle CreateFileA(const char* name, DWORD access, DWORD shareMode, void* security,
                   DWORD disposition, DWORD flagsAndAttributes, Handle templateFile) {
    // A null name is caught before it would be turned into a string_view, which must not be built
    // from null. The string is a named local because the pointer from c_str() has to stay valid
    // during the system call.
    const std::string devicePath = name == nullptr ? std::string() : DevicePathForHighPort(name);
    return ::CreateFileA(devicePath.empty() ? name : devicePath.c_str(), access, shareMode,
                         static_cast<LPSECURITY_ATTRIBUTES>(security), disposition,
                         flagsAndAttributes, templateFile);
}

BOOL CloseHandle(Handle handle) {
    return ::CloseHandle(handle);
}

Handle CreateEventA(void* security, BOOL manualReset, BOOL initialState, const char* name) {
    return ::CreateEventA(static_cast<LPSECURITY_ATTRIBUTES>(security), manualReset, initialState,
                          name);
}

DWORD GetLastError() {
    return ::GetLastError();
}

BOOL SetupComm(Handle port, DWORD inQueue, DWORD outQueue) {
    return ::SetupComm(port, inQueue, outQueue);
}

BOOL PurgeComm(Handle port, DWORD flags) {
    return ::PurgeComm(port, flags);
}

// The caller's record is copied in first, so fields the system leaves alone, after a failed call
// too, come back with their old values. dcb must not be null.
BOOL GetCommState(Handle port, DCB* dcb) {
    ::DCB native = Copy<::DCB>(*dcb);
    const BOOL ok = ::GetCommState(port, &native);
    *dcb = Copy<DCB>(native);
    return ok;
}

BOOL SetCommState(Handle port, const DCB* dcb) {
    ::DCB native = Copy<::DCB>(*dcb);
    return ::SetCommState(port, &native);
}

// Unlike GetCommState, this starts from a zeroed record and writes it back whatever the outcome,
// so the caller's old timeouts do not survive a failed call.
BOOL GetCommTimeouts(Handle port, COMMTIMEOUTS* timeouts) {
    ::COMMTIMEOUTS native{};
    const BOOL ok = ::GetCommTimeouts(port, &native);
    *timeouts = Copy<COMMTIMEOUTS>(native);
    return ok;
}

BOOL SetCommTimeouts(Handle port, const COMMTIMEOUTS* timeouts) {
    ::COMMTIMEOUTS native = Copy<::COMMTIMEOUTS>(*timeouts);
    return ::SetCommTimeouts(port, &native);
}

BOOL ClearCommError(Handle port, DWORD* errors, COMSTAT* stat) {
    ::DWORD nativeErrors = 0;
    ::COMSTAT nativeStat{};
    const BOOL ok = ::ClearCommError(port, &nativeErrors, &nativeStat);
    if (errors != nullptr) {
        *errors = nativeErrors;
    }
    if (stat != nullptr) {
        *stat = Copy<COMSTAT>(nativeStat);
    }
    return ok;
}

// The local count lets callers pass a null `read` even without an OVERLAPPED, where Win32 itself
// demands a count pointer. For a transfer still pending, the final count comes from
// GetOverlappedResult; until then both buffer and record must stay alive.
BOOL ReadFile(Handle file, void* buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped) {
    ::DWORD done = 0;
    const BOOL ok = ::ReadFile(file, buffer, count, &done, Native(overlapped));
    if (read != nullptr) {
        *read = done;
    }
    return ok;
}

BOOL WriteFile(Handle file, const void* buffer, DWORD count, DWORD* written,
               OVERLAPPED* overlapped) {
    ::DWORD done = 0;
    const BOOL ok = ::WriteFile(file, buffer, count, &done, Native(overlapped));
    if (written != nullptr) {
        *written = done;
    }
    return ok;
}

// With wait at zero, a transfer still running gives false and kErrorIoIncomplete, which means ask
// again rather than failure.
BOOL GetOverlappedResult(Handle file, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) {
    ::DWORD done = 0;
    const BOOL ok = ::GetOverlappedResult(file, Native(overlapped), &done, wait);
    if (transferred != nullptr) {
        *transferred = done;
    }
    return ok;
}

void Sleep(DWORD milliseconds) {
    ::Sleep(milliseconds);
}

DWORD SleepEx(DWORD milliseconds, BOOL alertable) {
    return ::SleepEx(milliseconds, alertable);
}

// The count wraps to zero after about 49.7 days. Unsigned subtraction still gives the elapsed
// time: from 0xFFFFFFF0 to 0x10 is 0x20, or 32 ms.
DWORD GetTickCount() {
    return ::GetTickCount();
}

BOOL MessageBeep(unsigned type) {
    return ::MessageBeep(type);
}

}  // namespace rfenc::os
