// SPDX-License-Identifier: MIT
// What each command gets to work with: the parsed line, the output, and (for the commands that
// talk to a device) the loaded library.
#pragma once

#include <string>

#include "tools/cardkit/library/card_library.h"
#include "tools/cardkit/library/encoder.h"
#include "tools/rfcard/cli/command_line.h"
#include "tools/rfcard/cli/output.h"
#include "tools/rfcard/commands/run_command.h"

namespace rfcard {

struct CommandEnv {
    const CommandLine& line;
    const RunContext& run;
    Output& output;
    Encoder* encoder = nullptr;      // loaded, not yet opened (commands with a library)
    CardLibrary* library = nullptr;  // its library
    std::string libraryPath;
};

// Opens the encoder on --port; on failure reports it and returns the exit code, else 0.
int OpenEncoder(CommandEnv& env);

}  // namespace rfcard
