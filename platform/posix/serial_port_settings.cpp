// SPDX-License-Identifier: MIT
// Line settings, time-outs, the error word and purging of a serial port.
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

#include "platform/posix/dcb_termios.h"
#include "platform/posix/serial_port.h"

namespace rfenc::os::posix {

namespace {

constexpr DWORD kPurgeAll = kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear;
constexpr DWORD kLineEnable = 1;

// DTR and RTS follow fDtrControl / fRtsControl. Devices without modem lines (a pty) refuse the
// ioctls; that is no reason to refuse the line settings.
void ApplyModemLines(int fd, const DCB& dcb) {
    int dtr = TIOCM_DTR;
    ioctl(fd, dcb.fDtrControl == kLineEnable ? TIOCMBIS : TIOCMBIC, &dtr);
    int rts = TIOCM_RTS;
    ioctl(fd, dcb.fRtsControl == kLineEnable ? TIOCMBIS : TIOCMBIC, &rts);
}

// Start bit, data bits, parity bit, stop bits (one and a half counted as two) at the baud rate.
std::chrono::nanoseconds ByteTimeOf(const DCB& dcb) {
    if (dcb.BaudRate == 0) {
        return std::chrono::nanoseconds(0);
    }
    const unsigned bits = 1u + dcb.ByteSize + (dcb.Parity != kNoParity ? 1u : 0u) +
                          (dcb.StopBits == kOneStopBit ? 1u : 2u);
    return std::chrono::nanoseconds(std::uint64_t{bits} * 1'000'000'000u / dcb.BaudRate);
}

}  // namespace

// Sets `wanted` and reads back what the device kept. A Linux pseudo-terminal keeps the speed,
// CSTOPB, PARODD, CMSPAR, CLOCAL and every c_iflag/c_lflag/c_oflag bit, but forces CS8 and clears
// PARENB; tcsetattr then reports EINVAL when parity was the only change asked for. Those two
// differences (and that EINVAL) are accepted on a pty only. Any other difference, or any other
// error, refuses the settings and puts the previous ones back.
DWORD SerialPort::ApplyTermios(const termios& wanted, termios& applied) {
    const int fd = device_.get();
    termios previous{};
    if (tcgetattr(fd, &previous) != 0) {
        return kErrorGenFailure;
    }
    if (tcsetattr(fd, TCSANOW, &wanted) != 0 && errno != EINVAL) {
        return kErrorGenFailure;
    }
    if (tcgetattr(fd, &applied) != 0) {
        return kErrorGenFailure;
    }
    const tcflag_t tolerated = isPseudoTerminal_ ? BitsPseudoTerminalsDrop() : 0;
    if (!SameLineSettings(wanted, applied, tolerated)) {
        tcsetattr(fd, TCSANOW, &previous);
        return kErrorInvalidParameter;
    }
    return 0;
}

DWORD SerialPort::SetState(const DCB& dcb) {
    std::lock_guard lock(mutex_);
    termios current{};
    if (tcgetattr(device_.get(), &current) != 0) {
        return kErrorGenFailure;
    }
    termios wanted{};
    if (const DWORD error = DcbToTermios(dcb, current, wanted); error != 0) {
        return error;
    }
    termios applied{};
    if (const DWORD error = ApplyTermios(wanted, applied); error != 0) {
        return error;
    }
    ApplyModemLines(device_.get(), dcb);
    shadow_ = dcb;
    applied_ = applied;
    abortOnError_ = dcb.fAbortOnError != 0;
    MarkedInputDecoder::Settings input;
    if (dcb.fErrorChar != 0) {
        input.errorReplacement = static_cast<std::uint8_t>(dcb.ErrorChar);
    }
    input.discardNulls = dcb.fNull != 0;
    decoder_.Configure(input);
    byteTime_ = ByteTimeOf(dcb);
    return 0;
}

DWORD SerialPort::GetState(DCB& dcb) {
    std::lock_guard lock(mutex_);
    termios current{};
    if (tcgetattr(device_.get(), &current) != 0) {
        return kErrorGenFailure;
    }
    // Unchanged since our last SetState: the DCB as set, including what a pty could not keep.
    // Changed behind our back (another program, stty): describe the line as it now is.
    dcb = SameLineSettings(current, applied_, 0) ? shadow_ : TermiosToDcb(current, shadow_);
    return 0;
}

void SerialPort::SetTimeouts(const COMMTIMEOUTS& timeouts) {
    std::lock_guard lock(mutex_);
    timeouts_ = timeouts;
}

COMMTIMEOUTS SerialPort::GetTimeouts() {
    std::lock_guard lock(mutex_);
    return timeouts_;
}

DWORD SerialPort::ClearErrors(DWORD* errors, COMSTAT* stat) {
    std::lock_guard lock(mutex_);
    const std::size_t before = Buffered();
    // Errors and bytes that arrived since the last transfer count too.
    const bool drained = PumpInput();
    if (Buffered() != before && waiters_ != 0) {
        Wake();  // a read waiting in another thread would not see these bytes on the device
    }
    if (errors != nullptr) {
        *errors = errors_;
    }
    errors_ = 0;
    if (stat != nullptr) {
        stat->flags = 0;
        // A drained driver holds nothing more; only ask it when our buffer stopped taking bytes.
        stat->cbInQue = static_cast<DWORD>(Buffered()) + (drained ? 0 : KernelInputBytes());
        stat->cbOutQue = KernelOutputBytes();
    }
    return 0;
}

DWORD SerialPort::Purge(DWORD flags) {
    if ((flags & ~kPurgeAll) != 0) {
        return kErrorInvalidParameter;
    }
    std::lock_guard lock(mutex_);
    if ((flags & kPurgeTxAbort) != 0) {
        ++writeAbortEpoch_;
        if (pendingWrite_) {
            pendingWrite_->error = kErrorOperationAborted;
            Finish(pendingWrite_);
        }
    }
    if ((flags & kPurgeRxAbort) != 0) {
        ++readAbortEpoch_;
        if (pendingRead_) {
            pendingRead_->error = kErrorOperationAborted;
            Finish(pendingRead_);
        }
    }
    if ((flags & kPurgeTxClear) != 0) {
        tcflush(device_.get(), TCOFLUSH);
    }
    if ((flags & kPurgeRxClear) != 0) {
        tcflush(device_.get(), TCIFLUSH);
        DropInput();
        decoder_.Reset();
    }
    // A transfer waiting in another thread looks again at what it waits for.
    if (waiters_ != 0) {
        Wake();
    }
    return 0;
}

}  // namespace rfenc::os::posix
