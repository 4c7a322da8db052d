// SPDX-License-Identifier: MIT
// The functions of rfcard's commands, as their rows in the command table name them: the one that
// reads a command's arguments into the line (before anything is loaded) and the one that runs it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/rfcard/cli/command_line.h"
#include "tools/rfcard/commands/command_env.h"

namespace rfcard {

using Arguments = std::vector<std::string>;

// Commands that need the encoder open (they open it themselves through OpenEncoder).
int RunInfo(CommandEnv& env);
int RunCard(CommandEnv& env);
int RunWatch(CommandEnv& env);
std::optional<std::string> ReadArguments(const Arguments& arguments, CommandLine* line);
int RunRead(CommandEnv& env);
std::optional<std::string> WriteArguments(const Arguments& arguments, CommandLine* line);
int RunWrite(CommandEnv& env);
// dump FILE, restore FILE.
std::optional<std::string> FileArgument(const Arguments& arguments, CommandLine* line);
int RunDump(CommandEnv& env);
int RunRestore(CommandEnv& env);
std::optional<std::string> BeepArguments(const Arguments& arguments, CommandLine* line);
int RunBeep(CommandEnv& env);
int RunClock(CommandEnv& env);
std::optional<std::string> DisplayArguments(const Arguments& arguments, CommandLine* line);
int RunDisplay(CommandEnv& env);
int RunFormat(CommandEnv& env);
int RunCopy(CommandEnv& env);
int RunIssue(CommandEnv& env);
int RunKeys(CommandEnv& env);
// acl: on the card with --sector, else on the given bytes without any library.
std::optional<std::string> AclArguments(const Arguments& arguments, CommandLine* line);
int RunAcl(CommandEnv& env);
// Commands on a loaded library without the encoder.
std::optional<std::string> LockArguments(const Arguments& arguments, CommandLine* line);
int RunLock(CommandEnv& env);
std::optional<std::string> DeviceArguments(const Arguments& arguments, CommandLine* line);
int RunDevice(CommandEnv& env);
// Commands without a library.
int RunView(CommandEnv& env);  // view FILE (FileArgument)
std::optional<std::string> ConvertArguments(const Arguments& arguments, CommandLine* line);
int RunConvert(CommandEnv& env);
int RunPorts(CommandEnv& env);
std::optional<std::string> EmulateArguments(const Arguments& arguments, CommandLine* line);
int RunEmulate(CommandEnv& env);
int RunDoctor(CommandEnv& env);
int RunDevices(CommandEnv& env);
std::optional<std::string> HelpArguments(const Arguments& arguments, CommandLine* line);
int RunHelp(CommandEnv& env);

}  // namespace rfcard
