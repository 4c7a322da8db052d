// SPDX-License-Identifier: MIT
// Runs the built rfcard as a child process for the integration tests: its own environment (the
// test's, without any RFENC_ or RFCARD_ setting, plus the ones given; emulators it starts run
// without pacing unless a test asks for it, so that a busy machine cannot pause a reply in the
// middle and move a test's injected fault to another reply), its output captured, and
// bounded only to catch a hang. Optionally as another user, to see what a user without access to
// a device sees.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/scratch_dir.h"

extern char** environ;

namespace rfcard_process {

namespace fs = std::filesystem;

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// argv and the environment of an rfcard run: the test's environment without any RFENC_ or RFCARD_
// setting, plus `extra`; emulators run without pacing unless `extra` sets RFENC_EMU_PACING.
struct ChildLine {
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::vector<char*> Argv() {
        std::vector<char*> out;
        for (auto& a : argv) {
            out.push_back(a.data());
        }
        out.push_back(nullptr);
        return out;
    }
    std::vector<char*> Env() {
        std::vector<char*> out;
        for (auto& e : env) {
            out.push_back(e.data());
        }
        out.push_back(nullptr);
        return out;
    }
};

inline ChildLine LineOf(const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& extra) {
    ChildLine line;
    line.argv = {RFCARD_BINARY};
    line.argv.insert(line.argv.end(), args.begin(), args.end());
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("RFENC_", 0) == 0 || entry.rfind("RFCARD_", 0) == 0) {
            continue;
        }
        line.env.push_back(entry);
    }
    for (const auto& [name, value] : extra) {
        line.env.push_back(name + "=" + value);
    }
    if (!extra.contains("RFENC_EMU_PACING")) {
        line.env.push_back("RFENC_EMU_PACING=0");
    }
    return line;
}

// Waits for the child until `deadline`, then kills it (a hang); its exit code, or -1.
inline int Reap(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "rfcard hung";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts rfcard ARGS... with stdin from /dev/null and stdout and stderr into the given files
// (with `closeOutput`, stdout closed instead).
inline pid_t Spawn(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& extra, const fs::path& outPath,
                   const fs::path& errPath, std::optional<uid_t> asUser = std::nullopt,
                   bool closeOutput = false) {
    ChildLine line = LineOf(args, extra);
    std::vector<char*> cargv = line.Argv();
    std::vector<char*> cenv = line.Env();
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (closeOutput) {
            close(STDOUT_FILENO);
        }
        if (asUser) {
            const gid_t group = 65534;
            if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(*asUser) != 0) {
                _exit(125);
            }
        }
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(126);
    }
    close(out);
    close(err);
    if (pid < 0) {
        ADD_FAILURE() << "cannot start rfcard";
    }
    return pid;
}

// Given as `stdoutFile`: rfcard starts with its standard output closed.
inline const fs::path kClosedOutput{"<closed>"};

// rfcard ARGS... with stdout and stderr kept in `dir`; with `stdoutFile`, stdout goes there
// instead and is left to the caller (RunResult::out stays empty).
inline RunResult Run(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& extra, const fs::path& dir,
                     std::optional<uid_t> asUser = std::nullopt, const fs::path& stdoutFile = {}) {
    const bool closeOutput = stdoutFile == kClosedOutput;
    const fs::path outPath = stdoutFile.empty() || closeOutput ? dir / "stdout.txt" : stdoutFile;
    const fs::path errPath = dir / "stderr.txt";
    const pid_t pid = Spawn(args, extra, outPath, errPath, asUser, closeOutput);
    RunResult run;
    if (pid < 0) {
        return run;
    }
    run.exitCode = Reap(pid, std::chrono::steady_clock::now() + std::chrono::seconds(120));
    run.out = stdoutFile.empty() ? ReadAll(outPath) : std::string();
    run.err = ReadAll(errPath);
    return run;
}

// rfcard left running, for the commands that wait for cards or run until stopped: its standard
// output read as it comes, a signal sent, its end awaited. Every wait is bounded, only to catch a
// hang; a child still running at the end is killed.
class Running {
  public:
    Running(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra,
            const fs::path& dir)
        : out_(dir / "running-stdout.txt"), err_(dir / "running-stderr.txt") {
        pid_ = Spawn(args, extra, out_, err_);
    }
    ~Running() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    std::string Out() const { return ReadAll(out_); }
    // Until standard output holds `text` `times` times; false (a failure) when the child ended
    // first or a minute passed.
    bool WaitFor(const std::string& text, int times = 1) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string out = Out();
            int found = 0;
            for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) {
                ++found;
            }
            if (found >= times) {
                return true;
            }
            if (pid_ <= 0 || waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = -1;
                ADD_FAILURE() << "rfcard ended before it wrote: " << text << "\nstdout: " << out
                              << "\nstderr: " << ReadAll(err_);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "rfcard did not write in time: " << text << "\nstdout: " << Out();
        return false;
    }
    void Signal(int signal) {
        if (pid_ > 0) {
            kill(pid_, signal);
        }
    }
    RunResult Finish() {
        RunResult run;
        if (pid_ > 0) {
            run.exitCode = Reap(pid_, std::chrono::steady_clock::now() + std::chrono::seconds(60));
            pid_ = -1;
        } else {
            run.exitCode = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
        }
        run.out = Out();
        run.err = ReadAll(err_);
        return run;
    }

  private:
    fs::path out_, err_;
    pid_t pid_ = -1;
    int status_ = 0;
};

// rfcard ARGS... on a pseudo-terminal made for the test (its standard input, output and error),
// answering `answer` when it asks a question ("[y/N] "); everything it wrote comes back in
// RunResult::out.
inline RunResult RunOnTerminal(const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& extra,
                               const std::string& answer) {
    RunResult run;
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "cannot make a pseudo-terminal";
        return run;
    }
    ChildLine line = LineOf(args, extra);
    std::vector<char*> cargv = line.Argv();
    std::vector<char*> cenv = line.Env();
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        close(master);
        close(slave);
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(126);
    }
    close(slave);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool answered = false;
    int status = 0;
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        bool readable = false;
        if (poll(&p, 1, 20) > 0) {
            char buffer[512];
            const ssize_t n = read(master, buffer, sizeof buffer);
            readable = n > 0;  // a terminal its last holder closed reads as an error
            if (readable) {
                run.out.append(buffer, static_cast<std::size_t>(n));
            }
        }
        if (!answered && run.out.find("[y/N] ") != std::string::npos) {
            const std::string reply = answer + "\n";
            EXPECT_EQ(write(master, reply.data(), reply.size()),
                      static_cast<ssize_t>(reply.size()));
            answered = true;
        }
        if (!readable && waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;  // and nothing more to read
            break;
        }
    }
    close(master);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "rfcard hung on the terminal: " << run.out;
        return run;
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline std::string Describe(const RunResult& run) {
    return "exit " + std::to_string(run.exitCode) + "\nstdout: " + run.out + "\nstderr: " + run.err;
}

// A folder of the test's own under the temporary folder, gone at the end.
class TestFolder {
  public:
    const fs::path& Path() const { return scratch_.path(); }

  private:
    test_support::ScratchDir scratch_{"rfcard"};
};

}  // namespace rfcard_process
