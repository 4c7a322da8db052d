// SPDX-License-Identifier: MIT
// ReadFile, WriteFile and GetOverlappedResult on serial ports.
#include "platform/os.h"
#include "platform/posix/event_object.h"
#include "platform/posix/handle_table.h"
#include "platform/posix/last_error.h"
#include "platform/posix/overlapped_status.h"
#include "platform/posix/serial_port.h"

namespace rfenc::os {

namespace {

using posix::TransferOutcome;

BOOL Report(const TransferOutcome& outcome, DWORD* transferred) {
    if (transferred != nullptr) {
        *transferred = outcome.error == kErrorIoPending ? 0 : outcome.bytes;
    }
    return outcome.error == 0 ? kTrue : posix::Fail(outcome.error);
}

// A port opened for overlapped I/O needs an OVERLAPPED; one opened without it runs every transfer
// to its end, and fills an OVERLAPPED passed along as Windows does.
template <typename Start, typename Now>
BOOL Transfer(posix::SerialPort& port, OVERLAPPED* overlapped, DWORD* transferred, Start start,
              Now now) {
    if (port.overlapped()) {
        if (overlapped == nullptr) {
            return posix::Fail(kErrorInvalidParameter);
        }
        return Report(start(*overlapped), transferred);
    }
    const TransferOutcome outcome = now();
    if (overlapped != nullptr) {
        posix::RecordOutcome(*overlapped, outcome);
        posix::SetEventIfAny(overlapped->hEvent);
    }
    return Report(outcome, transferred);
}

}  // namespace

BOOL ReadFile(Handle file, void* buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped) {
    const auto port = posix::FindHandleAs<posix::SerialPort>(file);
    if (!port) {
        return posix::Fail(kErrorInvalidHandle);
    }
    if (!port->canRead()) {
        return posix::Fail(kErrorAccessDenied);
    }
    if (buffer == nullptr && count != 0) {
        return posix::Fail(kErrorInvalidParameter);
    }
    return Transfer(
        *port, overlapped, read,
        [&](OVERLAPPED& record) { return port->StartRead(buffer, count, record); },
        [&] { return port->ReadNow(buffer, count); });
}

BOOL WriteFile(Handle file, const void* buffer, DWORD count, DWORD* written,
               OVERLAPPED* overlapped) {
    const auto port = posix::FindHandleAs<posix::SerialPort>(file);
    if (!port) {
        return posix::Fail(kErrorInvalidHandle);
    }
    if (!port->canWrite()) {
        return posix::Fail(kErrorAccessDenied);
    }
    if (buffer == nullptr && count != 0) {
        return posix::Fail(kErrorInvalidParameter);
    }
    return Transfer(
        *port, overlapped, written,
        [&](OVERLAPPED& record) { return port->StartWrite(buffer, count, record); },
        [&] { return port->WriteNow(buffer, count); });
}

BOOL GetOverlappedResult(Handle file, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) {
    if (overlapped == nullptr) {
        return posix::Fail(kErrorInvalidParameter);
    }
    const auto port = posix::FindHandleAs<posix::SerialPort>(file);
    if (!port) {
        return posix::Fail(kErrorInvalidHandle);
    }
    if (const auto outcome = port->Continue(*overlapped, wait != 0)) {
        return Report(*outcome, transferred);
    }
    // Not running on this port: the record holds the outcome of a finished transfer. One still
    // marked pending belongs to no transfer of this port.
    if (posix::IsPending(*overlapped)) {
        return posix::Fail(kErrorInvalidParameter);
    }
    return Report(posix::RecordedOutcome(*overlapped), transferred);
}

}  // namespace rfenc::os
