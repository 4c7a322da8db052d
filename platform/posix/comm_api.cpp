// SPDX-License-Identifier: MIT
// The serial-port settings calls: SetupComm, PurgeComm, Get/SetCommState, Get/SetCommTimeouts,
// ClearCommError.
#include "platform/os.h"
#include "platform/posix/handle_table.h"
#include "platform/posix/last_error.h"
#include "platform/posix/serial_port.h"

namespace rfenc::os {

namespace {

// Answers each settings call by looking the handle up as a SerialPort and passing the work to that
// object. The shared pointer held during a call keeps the object alive even if another thread
// closes the handle meanwhile. Port methods that can fail return an error number, with 0 for
// success, and Result turns that into the BOOL the caller sees. A handle that names no port gives
// kErrorInvalidHandle.
std::shared_ptr<posix::SerialPort> FindPort(Handle handle) {
    return posix::FindHandleAs<posix::SerialPort>(handle);
}

BOOL Result(DWORD error) {
    return error == 0 ? kTrue : posix::Fail(error);
}

}  // namespace

// The driver sizes its own queues; the call only checks the handle.
BOOL SetupComm(Handle port, DWORD /*inQueue*/, DWORD /*outQueue*/) {
    return FindPort(port) ? kTrue : posix::Fail(kErrorInvalidHandle);
}

BOOL PurgeComm(Handle port, DWORD flags) {
    const auto serial = FindPort(port);
    return serial ? Result(serial->Purge(flags)) : posix::Fail(kErrorInvalidHandle);
}

BOOL GetCommState(Handle port, DCB* dcb) {
    const auto serial = FindPort(port);
    if (!serial) {
        return posix::Fail(kErrorInvalidHandle);
    }
    // The handle is tested before the pointer, so a bad handle together with a null pointer
    // reports kErrorInvalidHandle.
    if (dcb == nullptr) {
        return posix::Fail(kErrorInvalidParameter);
    }
    return Result(serial->GetState(*dcb));
}

BOOL SetCommState(Handle port, const DCB* dcb) {
    const auto serial = FindPort(port);
    if (!serial) {
        return posix::Fail(kErrorInvalidHandle);
    }
    if (dcb == nullptr) {
        return posix::Fail(kErrorInvalidParameter);
    }
    return Result(serial->SetState(*dcb));
}

BOOL GetCommTimeouts(Handle port, COMMTIMEOUTS* timeouts) {
    const auto serial = FindPort(port);
    if (!serial) {
        return posix::Fail(kErrorInvalidHandle);
    }
    if (timeouts == nullptr) {
        return posix::Fail(kErrorInvalidParameter);
    }
    *timeouts = serial->GetTimeouts();
    return kTrue;
}

BOOL SetCommTimeouts(Handle port, const COMMTIMEOUTS* timeouts) {
    const auto serial = FindPort(port);
    if (!serial) {
        return posix::Fail(kErrorInvalidHandle);
    }
    if (timeouts == nullptr) {
        return posix::Fail(kErrorInvalidParameter);
    }
    // Storing timeouts yields no error number, so once both checks have passed the call succeeds.
    serial->SetTimeouts(*timeouts);
    return kTrue;
}

BOOL ClearCommError(Handle port, DWORD* errors, COMSTAT* stat) {
    const auto serial = FindPort(port);
    // Both output pointers go to the port as they came, null included; no kErrorInvalidParameter
    // is raised at this level.
    return serial ? Result(serial->ClearErrors(errors, stat)) : posix::Fail(kErrorInvalidHandle);
}

}  // namespace rfenc::os
