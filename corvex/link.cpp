// SPDX-License-Identifier: MIT
#include "corvex/link.h"

#include <array>

#include "corvex/port_context.h"
#include "corvex/wire_trace.h"

namespace rfenc::corvex {

namespace {

// Index 0 is COM1. OpenPort hands an entry's data() to CreateFileA, so each entry must stay a
// zero-terminated literal.
constexpr std::array<std::string_view, 10> kPortNames{
    "COM1:", "COM2:", "COM3:", "COM4:", "COM5:", "COM6:", "COM7:", "COM8:", "COM9:", "COM10:"};

constexpr std::uint32_t kWriteSettlePauseAboveBytes = 10;
constexpr os::DWORD kWriteSettlePauseMs = 1;
// With 2 ms per pause, a pending write gets about 100 ms before PortWrite gives up on it.
constexpr int kMaxWritePollPauses = 50;
constexpr os::DWORD kWritePollPauseMs = 2;
constexpr os::DWORD kWriteGiveUpPauseMs = 10;
constexpr os::DWORD kResyncPauseMs = 50;

// Returned by LinkInit only; the -3 that LineErrorCode can give belongs to reads and is unrelated.
constexpr std::intptr_t kAlreadyOpen = -3;

// Reads and clears the port's error word; with fAbortOnError set the driver refuses all I/O
// until this has been done.
os::DWORD ClearErrors(os::Handle port) {
    os::DWORD errors = 0;
    os::COMSTAT stat{};
    os::ClearCommError(port, &errors, &stat);
    return errors;
}

// A line error seen after a complete read. Only a word that is exactly one of these bits counts;
// any combination of bits is taken as no error.
std::int32_t LineErrorCode(os::DWORD errors) {
    // Codes are negative so that PortRead can return them in place of a byte count without the two
    // being confused.
    switch (errors) {
        case os::kCeBreak:
            return -1;
        case os::kCeFrame:
            return -2;
        case os::kCeIoe:
            return -3;
        case os::kCeMode:
            return -4;
        case os::kCeOverrun:
            return -5;
        case os::kCeRxOver:
            return -6;
        case os::kCeRxParity:
            return -7;
        default:
            return 0;
    }
}

void CloseQuietly(os::Handle handle) {
    os::CloseHandle(handle);
}

}  // namespace

std::string_view PortName(std::uint32_t portIndex) {
    // An index past the table gives an empty view, which OpenPort turns into a failed open.
    return portIndex < kPortNames.size() ? kPortNames[portIndex] : std::string_view{};
}

// The baud argument is ignored and the line runs at kLineBaudRate. The current state is read
// first, so that fields not set here keep the driver's values.
os::BOOL ConfigurePort(os::Handle port, std::int32_t /*baud*/) {
    os::DCB dcb{};
    dcb.DCBlength = sizeof(os::DCB);
    os::GetCommState(port, &dcb);

    dcb.BaudRate = kLineBaudRate;
    // The low 15 bits are ours; the upper bits stay as the driver reported them.
    const os::DWORD flags = os::DcbFlagsWord(dcb);
    os::SetDcbFlagsWord(dcb, (flags & ~os::DWORD{0x7FFF}) | kLineFlagsLow15);
    dcb.XonLim = 100;
    dcb.XoffLim = 100;
    // Eight data bits plus the line's own even parity bit, which is separate from the parity
    // EncodeCommand puts into bit 7 of a byte.
    dcb.ByteSize = 8;
    dcb.Parity = os::kEvenParity;
    dcb.StopBits = os::kOneStopBit;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.ErrorChar = 'M';  // replaces a byte received with a parity error
    dcb.EofChar = 0x13;
    dcb.EvtChar = 0x00;
    return os::SetCommState(port, &dcb);
}

int OpenPort(std::uint32_t portIndex, std::int32_t baud) {
    PortContext& link = gPortContext;
    // The name must be zero-terminated for CreateFileA; the table entries are literals.
    const std::string_view name = PortName(portIndex);
    const char* cname = name.empty() ? "" : name.data();

    link.overlapped.Offset = 0;
    link.overlapped.OffsetHigh = 0;
    link.overlapped.hEvent = os::CreateEventA(nullptr, os::kTrue, os::kFalse, nullptr);

    link.port =
        os::CreateFileA(cname, os::kGenericRead | os::kGenericWrite, 0, nullptr, os::kOpenExisting,
                        os::kFileFlagOverlapped | os::kFileAttributeNormal, nullptr);
    wire::PortOpened(name, link.port != os::InvalidHandle());
    if (link.port == os::InvalidHandle()) {
        CloseQuietly(link.overlapped.hEvent);
        link.overlapped.hEvent = nullptr;
        link.port = nullptr;
        return 0;
    }

    os::SetupComm(link.port, kDriverQueueBytes, kDriverQueueBytes);
    os::PurgeComm(link.port, kPurgeAll);
    os::SetCommTimeouts(link.port, &kLineTimeouts);

    const os::BOOL configured = ConfigurePort(link.port, baud);
    wire::PortConfigured(configured);
    if (configured != os::kFalse) {
        link.isOpen = 1;
        // The line is as the last open left it: a reply to a failed command may still come.
        link.line = &LineHistoryOf(portIndex);
        wire::LineOnOpen(*link.line);
        return 1;
    }
    CloseQuietly(link.overlapped.hEvent);
    CloseQuietly(link.port);
    link.overlapped.hEvent = nullptr;
    link.port = nullptr;
    return 0;
}

// Returns 1 only when all `count` bytes went out, else 0. It does not repair the link after a
// failure: WriteCommand calls PortResync for that.
int PortWrite(os::Handle port, const std::uint8_t* bytes, os::DWORD count) {
    os::OVERLAPPED* overlapped = &gPortContext.overlapped;
    if (count > kWriteSettlePauseAboveBytes) {
        os::Sleep(kWriteSettlePauseMs);
    }
    os::DWORD written = 0;
    if (os::WriteFile(port, bytes, count, &written, overlapped) != os::kFalse) {
        // A write that ends at once may still have been cut short.
        return written == count ? 1 : 0;
    }
    if (os::GetLastError() != os::kErrorIoPending) {
        // Any error other than "pending" means the write never started; the error word is cleared
        // so that the driver accepts further I/O.
        ClearErrors(port);
        return 0;
    }
    for (int pauses = 0;; ++pauses) {
        // Asks without waiting, so the loop keeps control of the time limit.
        if (os::GetOverlappedResult(port, overlapped, &written, os::kFalse) != os::kFalse) {
            return written == count ? 1 : 0;
        }
        if (os::GetLastError() != os::kErrorIoIncomplete) {
            ClearErrors(port);
            return 0;
        }
        if (pauses >= kMaxWritePollPauses) {
            // Left pending: the caller's PortResync aborts it with the purge.
            ClearErrors(port);
            os::MessageBeep(os::kSimpleBeep);
            os::Sleep(kWriteGiveUpPauseMs);
            return 0;
        }
        os::Sleep(kWritePollPauseMs);
    }
}

// Returns `count` for a full read without a line error and a negative code for a failure. Fewer
// bytes give a smaller number or 0, so callers must compare with the exact count they wanted. The
// outcome record keeps what the single number cannot tell, such as how many bytes came before a
// timeout.
std::int32_t PortRead(os::Handle port, std::uint8_t* buffer, os::DWORD count,
                      ReadOutcome* outcome) {
    ReadOutcome seen;
    if (outcome == nullptr) {
        outcome = &seen;
    }
    *outcome = ReadOutcome{};
    if (count == 0) {
        return 0;
    }
    os::OVERLAPPED* overlapped = &gPortContext.overlapped;
    os::DWORD got = 0;
    // The read ended at once; `got` may be below `count`, and the error word is not looked at on
    // this path.
    if (os::ReadFile(port, buffer, count, &got, overlapped) != os::kFalse) {
        outcome->got = got;
        return static_cast<std::int32_t>(got);
    }
    if (const os::DWORD error = os::GetLastError(); error != os::kErrorIoPending) {
        outcome->osError = error;
        outcome->errors = ClearErrors(port);
        return -1;
    }
    // Blocks until the bytes are in or the timeouts set in OpenPort end the read, so those
    // timeouts limit how long the caller waits.
    if (os::GetOverlappedResult(port, overlapped, &got, os::kTrue) == os::kFalse) {
        outcome->osError = os::GetLastError();
        outcome->errors = ClearErrors(port);
        return -1;
    }
    outcome->got = got;
    // Timed out short: the return is 0, and outcome->got holds the number of bytes that did
    // arrive.
    if (got != count) {
        return 0;
    }
    outcome->errors = ClearErrors(port);
    const std::int32_t lineError = LineErrorCode(outcome->errors);
    return lineError != 0 ? lineError : static_cast<std::int32_t>(count);
}

void PortResync() {
    os::SleepEx(kResyncPauseMs, os::kFalse);
    wire::Resynced(ClearErrors(gPortContext.port), kLateReplyBoundMs);
    os::PurgeComm(gPortContext.port, kPurgeAll);
    // The reply that went missing may still arrive, until the late window of the command ends;
    // no exchange may take it, after a reopen neither.
    if (gPortContext.line != nullptr) {
        MarkOutOfStep(*gPortContext.line, gPortContext.lastSentTick);
    }
}

void DiscardWaitingInput() {
    // Clears the input queue only; unlike the purge in PortResync it is used on a working link,
    // before each command.
    wire::Purged(os::kPurgeRxClear, "bytes already waiting are no reply to the next command");
    os::PurgeComm(gPortContext.port, os::kPurgeRxClear);
}

bool ByteArrives(std::uint8_t* byte) {
    std::uint8_t taken = 0;
    // Waits as long as the read timeout allows, so false after a wait is how ExchangeCommand
    // learns that the line is quiet. The byte is consumed, and `*byte` is 0 when none came.
    const bool arrived = PortRead(gPortContext.port, &taken, 1) == 1;
    if (byte != nullptr) {
        *byte = taken;
    }
    return arrived;
}

std::intptr_t LinkInit(std::int32_t portIndex, std::int32_t baud) {
    // An open link is left untouched, even when another port is asked for; LinkExit has to come
    // first.
    if (LinkIsOpen()) {
        return kAlreadyOpen;
    }
    // The index is taken as unsigned: negative values select no port.
    if (OpenPort(static_cast<std::uint32_t>(portIndex), baud) == 0) {
        return 0;
    }
    return reinterpret_cast<std::intptr_t>(gPortContext.port);
}

void LinkExit() {
    PortContext& link = gPortContext;
    if (!LinkIsOpen()) {
        return;
    }
    os::PurgeComm(link.port, kPurgeAll);
    CloseQuietly(link.overlapped.hEvent);
    CloseQuietly(link.port);
    wire::PortClosed();
    link.overlapped.hEvent = nullptr;
    link.port = nullptr;
    link.isOpen = 0;
    link.line = nullptr;  // the port's history stays for its next open
}

}  // namespace rfenc::corvex
