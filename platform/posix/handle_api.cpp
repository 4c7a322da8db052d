// SPDX-License-Identifier: MIT
// CreateFileA, CreateEventA and CloseHandle.
#include <string>

#include "platform/os.h"
#include "platform/posix/event_object.h"
#include "platform/posix/handle_table.h"
#include "platform/posix/last_error.h"
#include "platform/posix/port_names.h"
#include "platform/posix/serial_port.h"

namespace rfenc::os {

void posix::SetEventIfAny(Handle handle) {
    if (const auto event = FindHandleAs<EventObject>(handle)) {
        event->Set();
    }
}

void posix::ResetEventIfAny(Handle handle) {
    if (const auto event = FindHandleAs<EventObject>(handle)) {
        event->Reset();
    }
}

// Only COM port names open anything; see port_names.h for how they map to devices.
Handle CreateFileA(const char* name, DWORD access, DWORD /*shareMode*/, void* /*security*/,
                   DWORD disposition, DWORD flagsAndAttributes, Handle /*templateFile*/) {
    if (disposition != kOpenExisting) {
        posix::SetLastError(kErrorInvalidParameter);
        return InvalidHandle();
    }
    const auto path = name == nullptr
                          ? std::nullopt
                          : posix::ResolvePortPath(name, posix::SystemPortNameSources());
    if (!path) {
        posix::SetLastError(kErrorFileNotFound);
        return InvalidHandle();
    }
    // Serial ports are never shared, whatever share mode is asked for.
    DWORD error = 0;
    auto port = posix::SerialPort::Open(*path, access,
                                        (flagsAndAttributes & kFileFlagOverlapped) != 0, error);
    if (!port) {
        posix::SetLastError(error);
        return InvalidHandle();
    }
    const Handle handle = posix::InsertHandle(std::move(port));
    if (handle == nullptr) {
        posix::SetLastError(posix::kErrorTooManyOpenFiles);  // the port is closed again
        return InvalidHandle();
    }
    return handle;
}

// Events are unnamed: a name is accepted but opens no shared event. Null when the table is full.
Handle CreateEventA(void* /*security*/, BOOL manualReset, BOOL initialState, const char* /*name*/) {
    const Handle handle = posix::InsertHandle(
        std::make_shared<posix::EventObject>(manualReset != 0, initialState != 0));
    if (handle == nullptr) {
        posix::SetLastError(posix::kErrorTooManyOpenFiles);
    }
    return handle;
}

BOOL CloseHandle(Handle handle) {
    const auto object = posix::RemoveHandle(handle);
    if (!object) {
        return posix::Fail(kErrorInvalidHandle);
    }
    object->OnClose();
    return kTrue;
}

}  // namespace rfenc::os
