// SPDX-License-Identifier: MIT
// Usage texts of the tool and of each subcommand.
#pragma once

#include <string>

#include "tools/rfcard/cli/command_line.h"

namespace rfcard {

// The tool's usage for Command::kNone, else the subcommand's.
std::string HelpText(Command topic);

}  // namespace rfcard
