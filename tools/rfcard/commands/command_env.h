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

// Commands that need the encoder open (they open it themselves through OpenEncoder).
int RunInfo(CommandEnv& env);
int RunCard(CommandEnv& env);
int RunRead(CommandEnv& env);
int RunWrite(CommandEnv& env);
int RunDump(CommandEnv& env);
int RunRestore(CommandEnv& env);
int RunBeep(CommandEnv& env);
int RunClock(CommandEnv& env);
int RunDisplay(CommandEnv& env);
int RunFormat(CommandEnv& env);
// acl: on the card with --sector, else on the given bytes without any library.
int RunAcl(CommandEnv& env);
// Commands on a loaded library without the encoder.
int RunLock(CommandEnv& env);
int RunDevice(CommandEnv& env);
// Commands without a library.
int RunPorts(CommandEnv& env);
int RunEmulate(CommandEnv& env);
int RunDoctor(CommandEnv& env);
int RunDevices(CommandEnv& env);

// Opens the encoder on --port; on failure reports it and returns the exit code, else 0.
int OpenEncoder(CommandEnv& env);

}  // namespace rfcard
