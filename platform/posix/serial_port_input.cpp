// The receive side of a serial port: moving bytes from the driver into our buffer and keeping
// the line error word.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/serial_port.h"

namespace rfenc::os::posix {

namespace {

// Our buffer stops taking bytes here; the driver keeps the rest (and counts its own overruns).
constexpr std::size_t kInputCapacity = 64 * 1024;

}  // namespace

void SerialPort::PumpInput() {
    const int fd = device_.get();
    std::uint8_t raw[4096];
    while (input_.size() < kInputCapacity) {
        const std::size_t room = std::min(sizeof raw, kInputCapacity - input_.size());
        // Raw mode with VMIN = VTIME = 0: 0 means nothing is waiting.
        const ssize_t got = read(fd, raw, room);
        if (got > 0) {
            NoteLineEvents(decoder_.Feed(raw, static_cast<std::size_t>(got), input_));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            hungUp_ = true;  // EIO: the pty master was closed or the line hung up
        }
        break;
    }
    errors_ |= counters_.NewErrors(fd);
}

void SerialPort::NoteLineEvents(const MarkedInputDecoder::Events& events) {
    if (events.breaks != 0) {
        errors_ |= kCeBreak;
    }
    if (events.bytesInError != 0) {
        // The counters tell a framing from a parity error; without them call it parity.
        const DWORD counted = counters_.NewErrors(device_.get());
        errors_ |= counted;
        if ((counted & (kCeFrame | kCeRxParity)) == 0) {
            errors_ |= kCeRxParity;
        }
    }
}

DWORD SerialPort::TakeInput(std::uint8_t* out, DWORD count) {
    const auto n = static_cast<DWORD>(std::min<std::size_t>(count, input_.size()));
    std::copy_n(input_.begin(), n, out);
    input_.erase(input_.begin(), input_.begin() + n);
    return n;
}

DWORD SerialPort::KernelInputBytes() const {
    int bytes = 0;
    if (ioctl(device_.get(), FIONREAD, &bytes) != 0 || bytes < 0) {
        return 0;
    }
    return static_cast<DWORD>(bytes);
}

DWORD SerialPort::KernelOutputBytes() const {
    int bytes = 0;
    if (ioctl(device_.get(), TIOCOUTQ, &bytes) != 0 || bytes < 0) {
        return 0;
    }
    return static_cast<DWORD>(bytes);
}

}  // namespace rfenc::os::posix
