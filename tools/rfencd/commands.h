// SPDX-License-Identifier: MIT
// The program's commands, one row each: rfencd run, allow, deny, token (and --emulate, which
// runs the service on the built-in emulators). main.cpp builds the command line from the rows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace rfencd {

// What the command line said, beyond the command itself.
struct Invocation {
    std::optional<std::string> configFile;  // --config FILE
    std::optional<std::uint16_t> port;      // --port N
    bool emulate = false;                   // --emulate
    std::string origin;                     // allow/deny ORIGIN
    bool newToken = false;                  // token --new
};

// The exit codes.
inline constexpr int kExitDone = 0;
inline constexpr int kExitUsage = 1;   // a wrong command line, configuration or argument
inline constexpr int kExitFailed = 2;  // the service could not start, a file not written

struct CommandRow {
    const char* name;
    const char* summary;
    const char* argument;  // the positional argument's name, or nullptr
    bool takesNew;         // token --new
    int (*run)(const Invocation&);
};

std::span<const CommandRow> Commands();

// The version, as rfencd --version prints it.
std::string ProgramVersion();

int RunService(const Invocation& invocation);

}  // namespace rfencd
