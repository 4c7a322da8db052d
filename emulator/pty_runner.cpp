#include "emulator/pty_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace rfenc::emu {
namespace {

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text + ": " + std::strerror(errno);
    }
}

void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void SleepUntil(const timespec& deadline) {
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

timespec Now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

void Advance(timespec& t, std::chrono::nanoseconds step) {
    long long ns = t.tv_nsec + step.count();
    t.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
    t.tv_nsec = static_cast<long>(ns % 1'000'000'000);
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
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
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
    slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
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
    std::array<std::uint8_t, 512> buffer{};
    while (!stop_.load()) {
        std::array<pollfd, 3> fds{
            {{master_, POLLIN, 0}, {wakeRead_, POLLIN, 0}, {options_.eofStopFd, POLLIN, 0}}};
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
        for (const Reply& reply : feed_(std::span(buffer.data(), static_cast<std::size_t>(n)))) {
            if (!WriteReply(reply)) {
                return;
            }
        }
    }
}

bool PtyRunner::SleepFor(std::chrono::nanoseconds duration) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(duration).count();
    pollfd wake{wakeRead_, POLLIN, 0};
    ::poll(&wake, 1, static_cast<int>(ms));
    return !stop_.load();
}

bool PtyRunner::WaitWritable() {
    std::array<pollfd, 2> fds{{{master_, POLLOUT, 0}, {wakeRead_, POLLIN, 0}}};
    ::poll(fds.data(), fds.size(), 1000);
    return !stop_.load();
}

bool PtyRunner::WriteReply(const Reply& reply) {
    if (reply.delay.count() > 0 && !SleepFor(reply.delay)) {
        return false;
    }
    const std::size_t chunk = options_.pacing ? 1 : reply.bytes.size();
    timespec next = Now();
    for (std::size_t at = 0; at < reply.bytes.size();) {
        // A byte reaches the far end one byte time after it starts on the line.
        if (options_.pacing) {
            Advance(next, options_.byteTime);
            SleepUntil(next);
        }
        ssize_t n =
            ::write(master_, reply.bytes.data() + at, std::min(chunk, reply.bytes.size() - at));
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                if (!WaitWritable()) {
                    return false;
                }
                continue;
            }
            return true;  // the rest of this reply is lost; keep serving
        }
        at += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace rfenc::emu
