// SPDX-License-Identifier: MIT
// Runs a piece of a test in a forked child: a fresh process for what is read once per process,
// or one that may close its standard streams without harming the test program.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace test_support {

// The child's exit status (what `body` returns), or -1 when it did not exit normally.
inline int InChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace test_support
