// SPDX-License-Identifier: MIT
// Runs one parsed command line and returns the exit code.
#pragma once

#include <iosfwd>

#include "tools/rfcard/cli/command_line.h"

namespace rfcard {

struct RunContext {
    std::ostream& out;
    std::ostream& err;
    bool progressOnTerminal;             // stderr is a terminal
    const char* (*getEnv)(const char*);  // the environment
};

int RunCommand(const CommandLine& line, const RunContext& context);

}  // namespace rfcard
