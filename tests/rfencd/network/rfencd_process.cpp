// SPDX-License-Identifier: MIT
#include "tests/rfencd/network/rfencd_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <system_error>
#include <thread>

namespace rfencd::network_test {

namespace {

using Clock = std::chrono::steady_clock;

std::string FirstLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

RfencdProcess::RfencdProcess(const std::string& program, std::vector<std::string> args,
                             const Environment& environment, std::filesystem::path logFile,
                             std::chrono::milliseconds limit)
    : logFile_(std::move(logFile)) {
    args.insert(args.end(), {"--port", "0"});
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        return;
    }
    // Everything the child needs is made before the fork: after it, only async-signal-safe
    // calls, since the test may run threads.
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        variables.emplace_back(*entry);
    }
    for (const auto& [name, value] : environment) {
        std::erase_if(variables, [&name](const std::string& entry) {
            return entry.compare(0, name.size() + 1, name + "=") == 0;
        });
        variables.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& entry : variables) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const int log = ::open(logFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        if (log >= 0) {
            ::dup2(log, STDERR_FILENO);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(output[1]);
    if (log >= 0) {
        ::close(log);
    }
    if (pid_ < 0) {
        ::close(output[0]);
        return;
    }
    const std::regex serving(
        "serving on http://127\\.0\\.0\\.1:([0-9]+)/[^\\n]*\\n[^\\n]*token is in ([^ ]+) ");
    const auto until = Clock::now() + limit;
    std::smatch found;
    while (!std::regex_search(output_, found, serving) && Clock::now() < until) {
        pollfd wait{output[0], POLLIN, 0};
        if (::poll(&wait, 1, 50) > 0) {
            char buffer[512];
            const ssize_t n = ::read(output[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            output_.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(output[0]);
    if (std::regex_search(output_, found, serving)) {
        token_ = FirstLine(found[2].str());
        if (!token_.empty()) {
            port_ = static_cast<std::uint16_t>(std::stoi(found[1].str()));
        }
    }
}

RfencdProcess::~RfencdProcess() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string RfencdProcess::LogTail(std::size_t lines) const {
    std::ifstream in(logFile_);
    std::deque<std::string> tail;
    std::string line;
    while (std::getline(in, line)) {
        tail.push_back(line);
        if (tail.size() > lines) {
            tail.pop_front();
        }
    }
    std::string text;
    for (const std::string& kept : tail) {
        text += kept + "\n";
    }
    return text;
}

int RfencdProcess::OpenDescriptors() const {
    std::error_code error;
    std::filesystem::directory_iterator entries("/proc/" + std::to_string(pid_) + "/fd", error);
    if (error) {
        return -1;
    }
    int count = 0;
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) {
            return -1;
        }
        ++count;
    }
    return count;
}

std::string RfencdProcess::DescribeDescriptors() const {
    const std::filesystem::path folder = "/proc/" + std::to_string(pid_) + "/fd";
    std::error_code error;
    std::map<int, std::string> open;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code unreadable;
        const auto target = std::filesystem::read_symlink(entry.path(), unreadable);
        open[std::stoi(entry.path().filename().string())] = target.string();
    }
    std::string text;
    for (const auto& [fd, target] : open) {
        text += std::to_string(fd) + " " + target + "\n";
    }
    return text;
}

long RfencdProcess::ResidentKiB() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            std::istringstream fields(line.substr(6));
            long kib = -1;
            fields >> kib;
            return kib;
        }
    }
    return -1;
}

int RfencdProcess::WaitForDescriptors(int count, std::chrono::milliseconds limit) const {
    const auto until = Clock::now() + limit;
    int open = OpenDescriptors();
    while (open > count && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        open = OpenDescriptors();
    }
    return open;
}

int RfencdProcess::Stop(std::chrono::milliseconds limit) {
    if (pid_ <= 0 || reaped_) {
        return -1;
    }
    ::kill(pid_, SIGTERM);
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    reaped_ = true;
    return -1;
}

}  // namespace rfencd::network_test
