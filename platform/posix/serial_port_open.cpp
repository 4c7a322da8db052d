// SPDX-License-Identifier: MIT
// Opening and closing a serial port.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/sysmacros.h>
#endif

#include <cerrno>
#include <cstring>

#include "platform/posix/dcb_termios.h"
#include "platform/posix/low_latency.h"
#include "platform/posix/serial_port.h"
#include "platform/posix/standard_streams.h"

namespace rfenc::os::posix {

namespace {

DWORD OpenErrorFor(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EBUSY:
        case EWOULDBLOCK:
            return kErrorAccessDenied;
        case ENOENT:
        case ENOTDIR:
        case ENXIO:
        case ENODEV:
            return kErrorFileNotFound;
        default:
            return kErrorGenFailure;
    }
}

bool IsPseudoTerminal(int fd) {
#if defined(__linux__)
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return false;
    }
    // Unix98 pty slaves use majors 136 to 143, the legacy BSD ones major 3.
    const unsigned devMajor = major(info.st_rdev);
    return (devMajor >= 136 && devMajor <= 143) || devMajor == 3;
#else
    const char* name = ttyname(fd);
    return name != nullptr &&
           (std::strncmp(name, "/dev/ttys", 9) == 0 || std::strncmp(name, "/dev/pts/", 9) == 0);
#endif
}

// The wake-up pipe: non-blocking, close-on-exec from the start where the OS allows (no program
// the host starts meanwhile inherits it), and never on descriptors 0-2.
bool MakePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
    int ends[2];
#if defined(__linux__)
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
#else
    if (pipe(ends) != 0) {
        return false;
    }
#endif
    readEnd.Reset(MoveAboveStandardStreams(ends[0]));
    writeEnd.Reset(MoveAboveStandardStreams(ends[1]));
    if (!readEnd.valid() || !writeEnd.valid()) {
        return false;
    }
    for (const UniqueFd* end : {&readEnd, &writeEnd}) {
        if (fcntl(end->get(), F_SETFL, O_NONBLOCK) != 0 ||
            fcntl(end->get(), F_SETFD, FD_CLOEXEC) != 0) {
            return false;
        }
    }
    return true;
}

// The driver's own settings with nothing a Win32 port would not do: raw, no flow control.
DCB InitialDcb(const termios& current) {
    DCB dcb = TermiosToDcb(current, DefaultDcb());
    dcb.fParity = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fOutxCtsFlow = 0;
    dcb.fRtsControl = 1;
    return dcb;
}

}  // namespace

SerialPort::SerialPort(UniqueFd device, UniqueFd wakeRead, UniqueFd wakeWrite, DWORD access,
                       bool overlapped)
    : KernelObject(kKind),
      device_(std::move(device)),
      wakeRead_(std::move(wakeRead)),
      wakeWrite_(std::move(wakeWrite)),
      access_(access),
      overlapped_(overlapped),
      input_(std::make_unique_for_overwrite<std::uint8_t[]>(kInputCapacity)) {}

std::shared_ptr<SerialPort> SerialPort::Open(const std::string& path, DWORD access, bool overlapped,
                                             DWORD& error) {
    // Only character devices: never a regular file, a folder or a FIFO behind a port name.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        error = OpenErrorFor(errno);
        return nullptr;
    }
    if (!S_ISCHR(info.st_mode)) {
        error = kErrorFileNotFound;
        return nullptr;
    }
    // Never on 0-2: a host started with one of them closed would otherwise print into the port.
    UniqueFd device(
        MoveAboveStandardStreams(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)));
    if (!device.valid()) {
        error = OpenErrorFor(errno);
        return nullptr;
    }
    if (!isatty(device.get())) {
        error = kErrorFileNotFound;
        return nullptr;
    }
    // Share mode 0: a second open fails, in this process too (flock locks the open file
    // description). TIOCEXCL also keeps other programs from opening the device.
    if (flock(device.get(), LOCK_EX | LOCK_NB) != 0) {
        error = OpenErrorFor(errno);
        return nullptr;
    }
    ioctl(device.get(), TIOCEXCL);

    UniqueFd wakeRead;
    UniqueFd wakeWrite;
    if (!MakePipe(wakeRead, wakeWrite)) {
        ioctl(device.get(), TIOCNXCL);
        error = kErrorGenFailure;
        return nullptr;
    }
    termios current{};
    if (tcgetattr(device.get(), &current) != 0) {
        ioctl(device.get(), TIOCNXCL);
        error = kErrorGenFailure;
        return nullptr;
    }

    std::shared_ptr<SerialPort> port(new SerialPort(std::move(device), std::move(wakeRead),
                                                    std::move(wakeWrite), access, overlapped));
    port->isPseudoTerminal_ = IsPseudoTerminal(port->device_.get());
    port->lowLatencyTurnedOn_ = RequestLowLatency(port->device_.get()) == LowLatency::kTurnedOn;
    port->counters_.Start(port->device_.get());
    if (const DWORD failed = port->SetState(InitialDcb(current)); failed != 0) {
        error = failed;
        return nullptr;  // the destructor gives the device back
    }
    return port;
}

SerialPort::~SerialPort() {
    if (lowLatencyTurnedOn_) {
        ReleaseLowLatency(device_.get());
    }
    // Clear exclusive mode: it outlives our descriptor on a pty whose master stays open.
    ioctl(device_.get(), TIOCNXCL);
}

void SerialPort::OnClose() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ++readAbortEpoch_;
    ++writeAbortEpoch_;
    // The OVERLAPPED records still belong to the caller: tell them their transfers were dropped.
    if (pendingRead_) {
        RecordOutcome(*pendingRead_->overlapped, {kErrorOperationAborted, pendingRead_->done});
        pendingRead_.reset();
    }
    if (pendingWrite_) {
        RecordOutcome(*pendingWrite_->overlapped, {kErrorOperationAborted, pendingWrite_->done});
        pendingWrite_.reset();
    }
    Wake();
}

}  // namespace rfenc::os::posix
