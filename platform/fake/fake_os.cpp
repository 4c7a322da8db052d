// SPDX-License-Identifier: MIT
// The OS functions of platform/os.h, answered by the scripted FakeOs.
#include "platform/fake/fake_os.h"

namespace rfenc::os {

using fake::FakeOs;
using fake::Op;

// Passes each OS call on to the one FakeOs instance, which picks the outcome and, except for
// GetLastError and GetTickCount, records the call. The security attributes and the template handle
// are dropped at this boundary, so a test cannot see them in a recorded call.
Handle CreateFileA(const char* name, DWORD access, DWORD shareMode, void* /*security*/,
                   DWORD disposition, DWORD flagsAndAttributes, Handle /*templateFile*/) {
    return FakeOs::Get().CreateFile(name, access, shareMode, disposition, flagsAndAttributes);
}

BOOL CloseHandle(Handle handle) {
    return FakeOs::Get().Close(handle);
}

Handle CreateEventA(void* /*security*/, BOOL manualReset, BOOL initialState, const char* name) {
    return FakeOs::Get().CreateEvent(manualReset, initialState, name);
}

// Reads without recording, so asking for the error leaves both the call list and the error as they
// were.
DWORD GetLastError() {
    return FakeOs::Get().LastError();
}

BOOL SetupComm(Handle port, DWORD inQueue, DWORD outQueue) {
    return FakeOs::Get().Setup(port, inQueue, outQueue);
}

BOOL PurgeComm(Handle port, DWORD flags) {
    return FakeOs::Get().Purge(port, flags);
}

BOOL GetCommState(Handle port, DCB* dcb) {
    return FakeOs::Get().GetState(port, dcb);
}

BOOL SetCommState(Handle port, const DCB* dcb) {
    return FakeOs::Get().SetState(port, dcb);
}

BOOL GetCommTimeouts(Handle port, COMMTIMEOUTS* timeouts) {
    return FakeOs::Get().GetTimeouts(port, timeouts);
}

BOOL SetCommTimeouts(Handle port, const COMMTIMEOUTS* timeouts) {
    return FakeOs::Get().SetTimeouts(port, timeouts);
}

BOOL ClearCommError(Handle port, DWORD* errors, COMSTAT* stat) {
    return FakeOs::Get().ClearError(port, errors, stat);
}

BOOL ReadFile(Handle file, void* buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped) {
    return FakeOs::Get().Read(file, buffer, count, read, overlapped);
}

BOOL WriteFile(Handle file, const void* buffer, DWORD count, DWORD* written,
               OVERLAPPED* overlapped) {
    return FakeOs::Get().Write(file, buffer, count, written, overlapped);
}

BOOL GetOverlappedResult(Handle file, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) {
    return FakeOs::Get().OverlappedResult(file, overlapped, transferred, wait);
}

// Takes no real time: the virtual clock jumps ahead, and the call is recorded as not alertable.
void Sleep(DWORD milliseconds) {
    FakeOs::Get().SleepFor(milliseconds, Op::Sleep, kFalse);
}

DWORD SleepEx(DWORD milliseconds, BOOL alertable) {
    FakeOs::Get().SleepFor(milliseconds, Op::SleepEx, alertable);
    // Zero means the whole interval passed; an alertable sleep is never cut short here.
    return 0;
}

// Leaves no entry in the call list; only the fake's tick counter shows that it was called.
DWORD GetTickCount() {
    return FakeOs::Get().TickCount();
}

BOOL MessageBeep(unsigned type) {
    return FakeOs::Get().Beep(type);
}

}  // namespace rfenc::os
