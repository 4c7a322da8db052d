// SPDX-License-Identifier: MIT
// The program's commands, one row each: rfencd run, allow, deny, token, service (and --emulate,
// which runs the service on the built-in emulators). main.cpp builds the command line from the
// rows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "tools/rfencd/core/rpc.h"

namespace rfencd {

// What the command line said, beyond the command itself.
struct Invocation {
    std::optional<std::string> configFile;  // --config FILE
    std::optional<std::uint16_t> port;      // --port N
    bool emulate = false;                   // --emulate
    std::string origin;                     // allow/deny ORIGIN
    std::string action;                     // service ACTION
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
    // The words the argument may be (into Invocation::action); empty: an origin.
    std::span<const char* const> actions = {};
    bool listed = true;  // in help; a command this system lacks answers why, unlisted
};

std::span<const CommandRow> Commands();

// The version, as rfencd --version prints it.
std::string ProgramVersion();

// How a run of the service meets its surroundings: `serving` once the server listens,
// `waitForStop` blocks until the program is told to stop and gives what told it, for the log
// ({"signal": "SIGTERM"}). Unset: SIGINT and SIGTERM stop it.
struct RunHooks {
    std::function<void()> serving;
    std::function<Json()> waitForStop;
};

int RunService(const Invocation& invocation, const RunHooks& hooks = {});

}  // namespace rfencd
