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

// Given as `stdoutFile`: rfcard starts with its standard output closed.
inline const fs::path kClosedOutput{"<closed>"};

// rfcard ARGS... with stdout and stderr kept in `dir`; with `stdoutFile`, stdout goes there
// instead and is left to the caller (RunResult::out stays empty).
inline RunResult Run(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& extra, const fs::path& dir,
                     std::optional<uid_t> asUser = std::nullopt, const fs::path& stdoutFile = {}) {
    std::vector<std::string> argv{RFCARD_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("RFENC_", 0) == 0 || entry.rfind("RFCARD_", 0) == 0) {
            continue;
        }
        envStrings.push_back(entry);
    }
    for (const auto& [name, value] : extra) {
        envStrings.push_back(name + "=" + value);
    }
    if (!extra.contains("RFENC_EMU_PACING")) {
        envStrings.push_back("RFENC_EMU_PACING=0");
    }
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) {
        cargv.push_back(a.data());
    }
    cargv.push_back(nullptr);
    for (auto& e : envStrings) {
        cenv.push_back(e.data());
    }
    cenv.push_back(nullptr);

    const bool closeOutput = stdoutFile == kClosedOutput;
    const fs::path outPath = stdoutFile.empty() || closeOutput ? dir / "stdout.txt" : stdoutFile;
    const fs::path errPath = dir / "stderr.txt";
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
    RunResult run;
    if (pid < 0) {
        ADD_FAILURE() << "cannot start rfcard";
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "rfcard hung";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = stdoutFile.empty() ? ReadAll(outPath) : std::string();
    run.err = ReadAll(errPath);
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
