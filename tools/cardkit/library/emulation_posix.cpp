// SPDX-License-Identifier: MIT
// emulation.h on Linux: the pty emulators as child processes, the USB emulator named in
// RFENC_D2XX.
#include "tools/cardkit/library/emulation.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "tools/cardkit/library/emulation_os.h"

extern char** environ;

namespace cardkit {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kStopTimeout = std::chrono::seconds(3);

class ChildEmulator final : public EmulatorProcess {
  public:
    ChildEmulator(pid_t pid, int stdinFd) : pid_(pid), stdinFd_(stdinFd) {}
    ~ChildEmulator() override { Stop(); }
    ChildEmulator(const ChildEmulator&) = delete;
    ChildEmulator& operator=(const ChildEmulator&) = delete;

    const std::string& PtyPath() const override { return ptyPath_; }
    int Wait() override;
    void SetPtyPath(std::string path) { ptyPath_ = std::move(path); }

  private:
    void Stop();

    pid_t pid_;
    int stdinFd_;
    std::string ptyPath_;
    bool reaped_ = false;
};

// Reads the child's first line ("pty PATH") within the time-out.
std::optional<std::string> ReadFirstLine(int fd, std::string* error) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            *error = "the emulator did not announce its pty in time";
            return std::nullopt;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char c = 0;
        const ssize_t n = read(fd, &c, 1);
        if (n <= 0) {
            *error = "the emulator ended before it announced its pty";
            return std::nullopt;
        }
        if (c == '\n') {
            return line;
        }
        line.push_back(c);
    }
}

}  // namespace

std::unique_ptr<EmulatorProcess> EmulatorProcess::Start(const std::string& program,
                                                        const std::vector<std::string>& args,
                                                        bool stopWithUs, std::string* error) {
    int out[2];
    int in[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        *error = "cannot make a pipe";
        return nullptr;
    }
    if (pipe2(in, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        *error = "cannot make a pipe";
        return nullptr;
    }
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    if (stopWithUs) {
        argv.push_back("--exit-on-eof");
    }
    std::vector<char*> cargv;
    for (auto& a : argv) {
        cargv.push_back(a.data());
    }
    cargv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        *error = "cannot start " + program;
        return nullptr;
    }
    std::string reason;
    const auto line = ReadFirstLine(out[0], &reason);
    close(out[0]);  // the child gets SIGPIPE-safe EPIPE on later output; it only announces once
    auto process = std::make_unique<ChildEmulator>(pid, in[1]);
    const std::string prefix = "pty ";
    if (!line || line->rfind(prefix, 0) != 0) {
        *error = "emulator " + program + ": " + (line ? "unexpected first line" : reason);
        return nullptr;  // the destructor stops the child
    }
    process->SetPtyPath(line->substr(prefix.size()));
    return process;
}

void ChildEmulator::Stop() {
    if (stdinFd_ >= 0) {
        close(stdinFd_);
        stdinFd_ = -1;
    }
    if (reaped_) {
        return;
    }
    // The child ends by itself at the end of its input (saving its card on the way). A signal
    // while it is already ending could reach its handler after the emulator is gone, so it is
    // only sent to a child that has not ended in time.
    const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t ended = waitpid(pid_, &status, WNOHANG);
        if (ended == pid_ || (ended < 0 && errno != EINTR)) {
            reaped_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid_, SIGTERM);
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

int ChildEmulator::Wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool BindUsbEmulatorDriver(const std::string& driver, UsbEmulatorEnvironment* environment,
                           std::string* /*error*/) {
    environment->variables.emplace_back("RFENC_D2XX", driver);
    return true;
}

}  // namespace cardkit
