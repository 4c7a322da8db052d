// SPDX-License-Identifier: MIT
// A pty emulator executable (rfenc-emu-serial) run as a process of its own, as a device on a
// line is: its pacing runs on its own clock and scheduling, and none of its work is counted as
// the host's. It stops when its stdin closes.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace rfenc::bench {

class EmulatorProcess {
  public:
    // Starts `program` with `args` and --exit-on-eof; null when it does not announce its pty.
    static std::unique_ptr<EmulatorProcess> Start(const std::string& program,
                                                  const std::vector<std::string>& args);
    ~EmulatorProcess();
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;

    const std::string& PtyPath() const { return ptyPath_; }

  private:
    EmulatorProcess(pid_t pid, int toChild, std::string ptyPath)
        : pid_(pid), toChild_(toChild), ptyPath_(std::move(ptyPath)) {}

    pid_t pid_;
    int toChild_;
    std::string ptyPath_;
};

}  // namespace rfenc::bench
