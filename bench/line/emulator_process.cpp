// SPDX-License-Identifier: MIT
#include "bench/line/emulator_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

// Runs an emulator as a child process, with one pipe into its stdin and another from its stdout
// that is read only until the pty is named. Start keeps the write end of the stdin pipe, and
// closing it in the destructor is what ends the child.
extern char** environ;

namespace rfenc::bench {

namespace {

// The first output line, "pty <path>".
std::string ReadPtyPath(int fd) {
    std::string line;
    char c = 0;
    while (line.size() < 256 && read(fd, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    constexpr char kPrefix[] = "pty ";
    // sizeof counts the terminating null, so 5 - 1 = 4 characters are cut: "pty /dev/pts/5" gives
    // "/dev/pts/5".
    return line.rfind(kPrefix, 0) == 0 ? line.substr(sizeof kPrefix - 1) : std::string{};
}

}  // namespace

std::unique_ptr<EmulatorProcess> EmulatorProcess::Start(const std::string& program,
                                                        const std::vector<std::string>& args) {
    int toChild[2];
    int fromChild[2];
    // Close-on-exec leaves the child only the dup2 copies; an inherited write end would hold an
    // emulator's stdin open after the parent closed its own.
    if (pipe2(toChild, O_CLOEXEC) != 0) {
        return nullptr;
    }
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    all.emplace_back("--exit-on-eof");
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    // Without this, ReadPtyPath would get no end of file if the child died before its first line.
    close(fromChild[1]);
    if (spawned != 0) {
        close(toChild[1]);
        close(fromChild[0]);
        return nullptr;
    }
    const std::string path = ReadPtyPath(fromChild[0]);
    close(fromChild[0]);
    std::unique_ptr<EmulatorProcess> process(new EmulatorProcess(pid, toChild[1], path));
    if (path.empty()) {
        std::fprintf(stderr, "bench_line: %s announced no pty\n", program.c_str());
        return nullptr;  // the destructor stops it
    }
    return process;
}

EmulatorProcess::~EmulatorProcess() {
    // Comes before waitpid, which blocks until the child exits.
    close(toChild_);
    int status = 0;
    waitpid(pid_, &status, 0);
}

}  // namespace rfenc::bench
