// SPDX-License-Identifier: MIT
// rfcard's usage texts, made from the command table and the option table: the tool's (every
// command, option and exit code) and each command's (its forms, what it does, the options it
// takes, examples).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/rfcard/cli/command_row.h"

namespace rfcard {

std::string ToolHelp(const std::vector<CommandRow>& commands);
std::string CommandHelp(const CommandRow& command);

// "dump FILE", "acl HEX | --sector N": the command with its argument forms.
std::string Synopsis(const CommandRow& command);
// "--lib corvex|pendrel|PATH", "--trace[=FILE]", "-h, --help": an option as help lists it.
std::string OptionTitle(std::string_view name);

// `text` filled into lines of at most `width` columns, each after `indent` spaces; lines in
// `text` that start with a space are kept as they are.
std::string Wrap(std::string_view text, std::size_t indent, std::size_t width);

}  // namespace rfcard
