// SPDX-License-Identifier: MIT
// rfcard's manual page and bash completion, made at build time from the command and option tables
// (rfcard_docs), so that they always say what the parser does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/rfcard/cli/command_row.h"

namespace rfcard {

// The manual page: the template with @COMMANDS@, @OPTIONS@, @EXIT_STATUS@ and @EXAMPLES@ replaced
// by sections made from the tables and @VERSION@ by `version`.
std::string RenderManual(std::string_view templateText, const std::vector<CommandRow>& commands,
                         std::string_view version);

// A bash completion script for rfcard: commands, the options each one takes, and their values.
std::string RenderCompletion(const std::vector<CommandRow>& commands);

// Text as roff input: backslashes and minus signs escaped, a leading '.' or '\'' made literal.
std::string RoffText(std::string_view text);

}  // namespace rfcard
