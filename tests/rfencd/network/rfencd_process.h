// SPDX-License-Identifier: MIT
// The program rfencd run as an administrator runs it, on an ephemeral loopback port: its URL
// and token file read from its standard output, its log kept in a file, and what the system
// says of the process (open descriptors, resident memory) read from /proc.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace rfencd::network_test {

using Environment = std::vector<std::pair<std::string, std::string>>;

class RfencdProcess {
  public:
    // Starts `program` with `args` (--port 0 added) and `environment` added to this process's,
    // its standard error going to `logFile`; waits at most `limit` for it to say where it
    // serves. Started() says whether it did.
    RfencdProcess(const std::string& program, std::vector<std::string> args,
                  const Environment& environment, std::filesystem::path logFile,
                  std::chrono::milliseconds limit);
    // Kills it when it is still running.
    ~RfencdProcess();
    RfencdProcess(const RfencdProcess&) = delete;
    RfencdProcess& operator=(const RfencdProcess&) = delete;

    bool Started() const { return port_ != 0; }
    std::uint16_t Port() const { return port_; }
    const std::string& Token() const { return token_; }
    pid_t Pid() const { return pid_; }
    // What it printed, for a failure's message.
    const std::string& Output() const { return output_; }
    // The last lines of its log.
    std::string LogTail(std::size_t lines = 30) const;

    // Its open file descriptors (the entries of /proc/PID/fd); -1 when they cannot be read.
    int OpenDescriptors() const;
    // What each of them is ("3 socket:[1234]"), one a line.
    std::string DescribeDescriptors() const;
    // Its resident memory in KiB (VmRSS of /proc/PID/status); -1 when it cannot be read.
    long ResidentKiB() const;
    // Waits at most `limit` until it has at most `count` descriptors open; the count then.
    int WaitForDescriptors(int count, std::chrono::milliseconds limit) const;

    // SIGTERM, then its exit status within `limit` (-1: killed by a signal, or still running
    // then, when it is killed).
    int Stop(std::chrono::milliseconds limit);

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::uint16_t port_ = 0;
    std::string token_;
    std::string output_;
    std::filesystem::path logFile_;
};

}  // namespace rfencd::network_test
