// SPDX-License-Identifier: MIT
#include "emulator/pty_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/posix/standard_streams.h"

namespace rfenc::emu {
namespace {

using os::posix::MoveAboveStandardStreams;

// Carries bytes between a pseudo-terminal and a device's feed function. After a successful Open,
// Run polls the master, a wake pipe and an optional stop descriptor, and passes host bytes to
// Serve, which sends the replies through WriteReply. A false from these helpers means a stop was
// requested and travels up until Run returns. With pacing, fromHostFree_ and toHostFree_ carry the
// line's busy time from one chunk to the next. Run must have returned before Stop, because Close
// takes away the descriptors it polls.
void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text + ": " + std::strerror(errno);
    }
}

// Resetting to -1 makes a repeated Close harmless and lets Open call it when only some descriptors
// exist.
void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

PtyRunner::PtyRunner(FeedFn feed, PtyOptions options)
    : feed_(std::move(feed)), options_(std::move(options)) {}

PtyRunner::~PtyRunner() {
    Stop();
}

bool PtyRunner::Open(std::string* error) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        SetError(error, "pipe");
        return false;
    }
    // Every descriptor is close-on-exec and above 2, so that none takes the place of a closed
    // standard stream.
    wakeRead_ = MoveAboveStandardStreams(pipeFds[0]);
    wakeWrite_ = MoveAboveStandardStreams(pipeFds[1]);
    if (wakeRead_ < 0 || wakeWrite_ < 0) {
        SetError(error, "pipe");
        Close();
        return false;
    }
    master_ = MoveAboveStandardStreams(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        SetError(error, "cannot create a pseudo-terminal");
        Close();
        return false;
    }
    std::array<char, 128> name{};
    if (::ptsname_r(master_, name.data(), name.size()) != 0) {
        SetError(error, "ptsname");
        Close();
        return false;
    }
    slavePath_ = name.data();
    slave_ = MoveAboveStandardStreams(::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (slave_ < 0) {
        SetError(error, "cannot open " + slavePath_);
        Close();
        return false;
    }
    // Raw bytes both ways until the host sets its own line settings.
    termios tio{};
    if (::tcgetattr(slave_, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave_, TCSANOW, &tio);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (!options_.linkPath.empty()) {
        struct stat st {};
        if (::lstat(options_.linkPath.c_str(), &st) == 0) {
            // Replace a stale link from an earlier run, never a real file.
            if (!S_ISLNK(st.st_mode) || ::unlink(options_.linkPath.c_str()) != 0) {
                errno = EEXIST;
                SetError(error, "will not replace " + options_.linkPath);
                Close();
                return false;
            }
        }
        if (::symlink(slavePath_.c_str(), options_.linkPath.c_str()) != 0) {
            SetError(error, "cannot create link " + options_.linkPath);
            Close();
            return false;
        }
        linkMade_ = true;
    }
    return true;
}

void PtyRunner::RequestStop() {
    // The flag is set before the pipe is written, so a loop woken by the byte finds it set. The
    // byte is never drained, which keeps later polls from blocking as well.
    stop_.store(true);
    if (wakeWrite_ >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeWrite_, &byte, 1);
    }
}

void PtyRunner::Stop() {
    RequestStop();
    Close();
}

void PtyRunner::Close() {
    if (linkMade_) {
        std::array<char, 256> target{};
        ssize_t n = ::readlink(options_.linkPath.c_str(), target.data(), target.size() - 1);
        // The link is removed only while it still points to this slave; another run may have
        // replaced it since. readlink adds no terminator, hence the explicit length.
        if (n > 0 && slavePath_ == std::string(target.data(), static_cast<std::size_t>(n))) {
            ::unlink(options_.linkPath.c_str());
        }
        linkMade_ = false;
    }
    CloseFd(slave_);
    CloseFd(master_);
    CloseFd(wakeRead_);
    CloseFd(wakeWrite_);
}

void PtyRunner::Run() {
    // Pacing sleeps a fraction of a millisecond at a time: wake on time, not up to 50 us late.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::array<std::uint8_t, 512> buffer{};
    while (!stop_.load()) {
        std::array<pollfd, 3> fds{
            {{master_, POLLIN, 0}, {wakeRead_, POLLIN, 0}, {options_.eofStopFd, POLLIN, 0}}};
        // The stop descriptor sits last so that a count of 2 leaves it out.
        nfds_t count = options_.eofStopFd >= 0 ? 3 : 2;
        if (::poll(fds.data(), count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (stop_.load()) {
            return;
        }
        // Input here is read and thrown away; only its end or a real error stops the runner.
        // POLLHUP is tested too, as a pipe whose writer has closed may report that alone.
        if (count == 3 && (fds[2].revents & (POLLIN | POLLHUP)) != 0) {
            ssize_t n = ::read(options_.eofStopFd, buffer.data(), buffer.size());
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                return;
            }
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        ssize_t n = ::read(master_, buffer.data(), buffer.size());
        if (n <= 0) {
            continue;
        }
        if (!Serve(std::span(buffer.data(), static_cast<std::size_t>(n)), Clock::now())) {
            return;
        }
    }
}

// Without pacing the whole chunk goes to the device at once. With pacing, the bytes queue behind
// fromHostFree_: at 57600 baud a byte takes about 191 us, so a 4-byte command read on an idle line
// is complete about 764 us later. The bytes are fed without sleeping; only the replies wait for
// the computed times.
bool PtyRunner::Serve(std::span<const std::uint8_t> bytes, Clock::time_point readAt) {
    if (!options_.pacing) {
        for (const Reply& reply : feed_(bytes)) {
            if (!WriteReply(reply, Clock::now())) {
                return false;
            }
        }
        return true;
    }
    // Byte by byte: a reply starts once the byte that completed its command is at the device.
    Clock::time_point atDevice = std::max(readAt, fromHostFree_);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        atDevice += options_.byteTime;
        for (const Reply& reply : feed_(bytes.subspan(i, 1))) {
            if (!WriteReply(reply, atDevice)) {
                return false;
            }
        }
    }
    // Saved so that a chunk read early starts after this one instead of overlapping it.
    fromHostFree_ = atDevice;
    return true;
}

// Rechecks the flag and the clock after each ppoll, so its result can be ignored. A deadline
// already past returns true at once, which lets late replies catch up.
bool PtyRunner::WaitUntil(Clock::time_point deadline) {
    pollfd wake{wakeRead_, POLLIN, 0};
    for (;;) {
        if (stop_.load()) {
            return false;
        }
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            return true;
        }
        // timespec needs its nanoseconds below one second: 1.5 s becomes 1 s and 500,000,000 ns.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec timeout{static_cast<time_t>(seconds.count()),
                               static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
        ::ppoll(&wake, 1, &timeout, nullptr);
    }
}

// A timeout after one second also returns true, so WriteAll just tries again; only a stop request
// ends the retries.
bool PtyRunner::WaitWritable() {
    std::array<pollfd, 2> fds{{{master_, POLLOUT, 0}, {wakeRead_, POLLIN, 0}}};
    ::poll(fds.data(), fds.size(), 1000);
    return !stop_.load();
}

// Writes every byte, waiting while the pty is full; a failed write loses the rest of the reply.
bool PtyRunner::WriteAll(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t at = 0; at < count;) {
        const ssize_t n = ::write(master_, bytes + at, count - at);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                if (!WaitWritable()) {
                    return false;
                }
                continue;
            }
            return true;  // keep serving
        }
        // A write may take only part of the bytes, so the next one continues from here.
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// A reply starts at the latest of three times: its command's arrival plus its delay, and, when
// paced, the end of the previous reply.
bool PtyRunner::WriteReply(const Reply& reply, Clock::time_point from) {
    Clock::time_point next = from + reply.delay;
    if (reply.delay.count() > 0 && !WaitUntil(next)) {
        return false;
    }
    if (!options_.pacing) {
        return WriteAll(reply.bytes.data(), reply.bytes.size());
    }
    // A byte reaches the far end one byte time after it starts on the line, and the line carries
    // one byte at a time.
    next = std::max(next, toHostFree_);
    for (std::uint8_t byte : reply.bytes) {
        // Deadlines build on the previous deadline and not on the current time, so late wake-ups
        // don't add up over a long reply.
        next += options_.byteTime;
        if (!WaitUntil(next) || !WriteAll(&byte, 1)) {
            return false;
        }
    }
    toHostFree_ = next;
    return true;
}

}  // namespace rfenc::emu
