// SPDX-License-Identifier: MIT
// The shape of one row of rfcard's command table (commands/command_table.cpp): everything the
// parser, the dispatcher, `rfcard help`, the manual page and the shell completion know of a
// command comes from its row.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rfcard {

struct CommandEnv;   // commands/command_env.h: what a running command works with
struct CommandLine;  // cli/command_line.h: the parsed line

// What a command needs before it runs; rfcard loads and starts it first.
enum class Needs {
    kNothing,    // no library (ports, doctor, acl HEX, ...)
    kLibrary,    // the library, no device (lock)
    kComDevice,  // the library and, with --emulate, the COM-port device's emulator (device)
    kEncoder,    // the library and, with --emulate, the encoder's emulator; the command opens it
};

// Reads a command's arguments into the line; an error text when they are wrong. It runs before
// anything is loaded, so a bad argument never reaches a device.
using ArgumentsFn = std::optional<std::string> (*)(const std::vector<std::string>& arguments,
                                                   CommandLine* line);
// Runs the command; returns the exit code.
using RunFn = int (*)(CommandEnv& env);

struct CommandRow {
    std::string_view name;
    // The forms of its arguments, one usage line each ("BLOCK HEX"); none: it takes none.
    std::vector<std::string_view> forms;
    std::string_view summary;  // one line in `rfcard help`
    // The options it takes besides the ones every command takes (--json, --help, --version).
    std::vector<std::string_view> options;
    Needs needs = Needs::kNothing;
    ArgumentsFn arguments = nullptr;  // null: takes no arguments
    RunFn run = nullptr;
    std::string_view description;  // `rfcard help NAME` and the manual page
    std::vector<std::string_view> examples;

    bool Takes(std::string_view option) const;
};

// The row of that name in `commands`, or null.
const CommandRow* FindCommand(const std::vector<CommandRow>& commands, std::string_view name);

}  // namespace rfcard
