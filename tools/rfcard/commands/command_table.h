// SPDX-License-Identifier: MIT
// rfcard's command table and the command line read against it.
#pragma once

#include <string>
#include <vector>

#include "tools/rfcard/cli/command_line.h"
#include "tools/rfcard/cli/command_row.h"

namespace rfcard {

// Every command, in the order `rfcard help` lists them.
const std::vector<CommandRow>& CommandTable();

// ParseCommandLine against the command table.
ParseOutcome ParseCommandLine(const std::vector<std::string>& args);

}  // namespace rfcard
