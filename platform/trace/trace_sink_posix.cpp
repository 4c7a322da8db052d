// SPDX-License-Identifier: MIT
// The trace sink on POSIX: stderr, or a file opened with O_APPEND, so every line lands at the end
// even when two libraries (or two processes) share the file.
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/trace/trace_sink.h"

namespace rfenc::trace {

namespace {

constexpr char kVariable[] = "RFENC_TRACE";
constexpr char kStderr[] = "stderr";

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

}  // namespace

std::unique_ptr<TraceSink> TraceSink::Open(std::string_view setting) {
    const ErrnoKept kept;
    if (SettingIsOff(setting)) {
        return nullptr;
    }
    if (setting == kStderr) {
        return std::unique_ptr<TraceSink>(new TraceSink(STDERR_FILENO, false));
    }
    const std::string path(setting);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        return nullptr;
    }
    return std::unique_ptr<TraceSink>(new TraceSink(fd, true));
}

TraceSink::~TraceSink() {
    if (owned_) {
        ::close(static_cast<int>(handle_));
    }
}

void TraceSink::Write(std::string_view line) noexcept {
    const ErrnoKept kept;
    const SigpipeHeld held;
    WriteAll(static_cast<int>(handle_), line);
}

std::string ReadTraceSetting() {
    // Ignored in set-user-id programs, like the dynamic loader's own variables: the trace must not
    // let a user make such a program write where the user could not.
    const char* value = secure_getenv(kVariable);
    return value != nullptr ? value : "";
}

std::uint64_t MonotonicMicroseconds() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

}  // namespace rfenc::trace
