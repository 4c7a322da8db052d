// SPDX-License-Identifier: MIT
// The trace sink on POSIX: stderr, or a regular file opened with O_APPEND, so every line lands at
// the end even when two libraries (or two processes) share the file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/standard_streams.h"
#include "platform/trace/trace_sink.h"

namespace rfenc::trace {

namespace {

constexpr char kStderr[] = "stderr";
constexpr std::intptr_t kClosed = -1;
constexpr mode_t kOwnerOnly = 0600;
constexpr mode_t kReadableByOthers = S_IRGRP | S_IROTH;

// Writes everything, resuming after signals and short writes; gives up on any other error.
void WriteAll(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// SIGPIPE is held back while the line is written: a trace reader that has gone must not end the
// host. A SIGPIPE raised by this write is taken off the thread before the mask is restored; one
// that was already pending stays for the host.
class SigpipeHeld {
  public:
    SigpipeHeld() noexcept {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        held_ = pthread_sigmask(SIG_BLOCK, &pipe_, &previous_) == 0;
        wasPending_ = held_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeHeld() {
        if (!held_) {
            return;
        }
        if (!wasPending_) {
            const timespec none{0, 0};
            while (sigtimedwait(&pipe_, nullptr, &none) == -1 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

  private:
    sigset_t pipe_{};
    sigset_t previous_{};
    bool held_ = false;
    bool wasPending_ = false;
};

// The trace works between a library's calls and its host's: errno stays as they left it.
class ErrnoKept {
  public:
    ErrnoKept() noexcept : saved_(errno) {}
    ~ErrnoKept() { errno = saved_; }
    ErrnoKept(const ErrnoKept&) = delete;
    ErrnoKept& operator=(const ErrnoKept&) = delete;

  private:
    int saved_;
};

std::string WhyNotOpened(int error) {
    switch (error) {
        case ELOOP:
            return "it is a symbolic link, which the trace does not follow";
        case ENXIO:
            return "it is a FIFO or device with no reader; the trace only writes to a regular file";
        default:
            return std::strerror(error);
    }
}

// Opens `path` for appending as the trace file: never through a symbolic link, never waiting
// (a FIFO without a reader fails at once), a regular file only, private. The descriptor, or
// kClosed with the reason in *why.
int OpenTraceFile(const std::string& path, std::string* why) {
    const int fd = os::posix::MoveAboveStandardStreams(
        ::open(path.c_str(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
               kOwnerOnly));
    if (fd < 0) {
        *why = WhyNotOpened(errno);
        return static_cast<int>(kClosed);
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        *why = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        *why = "it is not a regular file";
    } else if (info.st_uid == geteuid()) {
        // Ours: whatever mode it had, from now on only we may read it.
        if ((info.st_mode & 07777) == kOwnerOnly || fchmod(fd, kOwnerOnly) == 0) {
            return fd;
        }
        *why = std::string("it cannot be made private (mode 0600): ") + std::strerror(errno);
    } else if ((info.st_mode & kReadableByOthers) != 0) {
        *why = "it belongs to another user and others may read it";
    } else {
        return fd;
    }
    ::close(fd);
    return static_cast<int>(kClosed);
}

// Whether the open descriptor still is the file `path` names (another writer may have rolled it
// over already).
bool StillNamedBy(int fd, const std::string& path) {
    struct stat mine {};
    struct stat named {};
    return fstat(fd, &mine) == 0 && lstat(path.c_str(), &named) == 0 &&
           mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

std::uint64_t FileSize(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

}  // namespace

std::unique_ptr<TraceSink> TraceSink::Open(std::string_view setting) {
    const ErrnoKept kept;
    if (SettingIsOff(setting)) {
        return nullptr;
    }
    if (setting == kStderr) {
        return std::unique_ptr<TraceSink>(new TraceSink(STDERR_FILENO, false, {}, 0));
    }
    std::string path(setting);
    std::string why;
    const int fd = OpenTraceFile(path, &why);
    if (fd < 0) {
        detail::Complain("RFENC_TRACE=" + path + ": " + why + "; the trace is off");
        return nullptr;
    }
    return std::unique_ptr<TraceSink>(new TraceSink(fd, true, std::move(path), TraceMaxBytes()));
}

TraceSink::~TraceSink() {
    if (owned_ && handle_ != kClosed) {
        ::close(static_cast<int>(handle_));
    }
}

void TraceSink::RollOver() noexcept {
    const int fd = static_cast<int>(handle_);
    try {
        if (StillNamedBy(fd, path_)) {
            // Replaces the older file; a failed rename only means this file grows on.
            ::rename(path_.c_str(), (path_ + ".1").c_str());
        }
        std::string why;
        const int next = OpenTraceFile(path_, &why);
        if (next < 0) {
            detail::Complain("RFENC_TRACE=" + path_ + ": " + why + "; the trace stops here");
        }
        ::close(fd);
        handle_ = next;
    } catch (...) {
        // Out of memory for a path: keep writing to the file we have.
    }
}

void TraceSink::Write(std::string_view line) noexcept {
    const ErrnoKept kept;
    const SigpipeHeld held;
    const std::lock_guard lock(mutex_);
    if (handle_ == kClosed) {
        return;
    }
    if (MustRollOver(owned_ ? FileSize(static_cast<int>(handle_)) : 0, line.size())) {
        RollOver();
        if (handle_ == kClosed) {
            return;
        }
    }
    WriteAll(static_cast<int>(handle_), line);
}

namespace detail {

std::string ReadEnvironment(const char* name) {
    // Ignored in set-user-id programs, like the dynamic loader's own variables: the trace must not
    // let a user make such a program write where the user could not.
    const char* value = secure_getenv(name);
    return value != nullptr ? value : "";
}

void WriteStandardError(std::string_view bytes) noexcept {
    const ErrnoKept kept;
    const SigpipeHeld held;
    WriteAll(STDERR_FILENO, bytes);
}

}  // namespace detail

std::uint64_t MonotonicMicroseconds() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

}  // namespace rfenc::trace
