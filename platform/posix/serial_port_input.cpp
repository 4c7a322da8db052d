// SPDX-License-Identifier: MIT
// The receive side of a serial port: moving bytes from the driver into our buffer and keeping
// the line error word.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/serial_port.h"

namespace rfenc::os::posix {

bool SerialPort::PumpInput() {
    const int fd = device_.get();
    bool drained = false;
    for (;;) {
        if (inputStart_ == inputEnd_) {
            DropInput();
        } else if (inputStart_ != 0 && kInputCapacity - inputEnd_ < kInputCapacity / 2) {
            std::memmove(input_.get(), input_.get() + inputStart_, Buffered());
            inputEnd_ -= inputStart_;
            inputStart_ = 0;
        }
        // One byte kept free: a mark split across reads can decode to one byte more.
        const std::size_t room = kInputCapacity - inputEnd_;
        if (room < 2) {
            break;  // our buffer is full; the driver keeps the rest (and counts its overruns)
        }
        std::uint8_t* const at = input_.get() + inputEnd_;
        const std::size_t asked = room - 1;
        // Raw mode with VMIN = VTIME = 0: 0 means nothing is waiting.
        const ssize_t got = read(fd, at, asked);
        if (got > 0) {
            inputEnd_ += Decode(at, static_cast<std::size_t>(got));
            if (static_cast<std::size_t>(got) < asked) {
                drained = true;  // a short read took all the driver had
                break;
            }
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            hungUp_ = true;  // EIO: the pty master was closed or the line hung up
        } else {
            drained = true;
        }
        break;
    }
    if (counters_.supported()) {
        errors_ |= counters_.NewErrors(fd);
    }
    return drained;
}

// Undoes the driver's marks in `size` bytes just read to `at`, in place; plain bytes stay as
// they are. Returns how many data bytes they make.
std::size_t SerialPort::Decode(std::uint8_t* at, std::size_t size) {
    if (decoder_.PassesThrough(at, size)) {
        return size;
    }
    scratch_.assign(at, at + size);
    MarkedInputDecoder::Events events;
    const std::size_t decoded = decoder_.Feed(scratch_.data(), size, at, events);
    NoteLineEvents(events);
    return decoded;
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
    const auto n = static_cast<DWORD>(std::min<std::size_t>(count, Buffered()));
    if (n != 0) {
        std::memcpy(out, input_.get() + inputStart_, n);
        inputStart_ += n;
    }
    return n;
}

void SerialPort::DropInput() {
    inputStart_ = 0;
    inputEnd_ = 0;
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
