// SPDX-License-Identifier: MIT
// rfcard --trace: the libraries' wire trace for one command. `--trace` alone traces to stderr;
// `--trace=FILE`, or `--trace FILE` when FILE cannot be taken for anything else (it is no option,
// and before the command no command name; after it, it holds a '/' or a '.'), appends to FILE.
// rfcard sets RFENC_TRACE before it loads a library, which reads it once at its first event.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/rfcard/cli/command_line.h"
#include "tools/rfcard/cli/output.h"

namespace rfcard {

// Takes the --trace option at args[*index] (and its file, moving *index past it) into
// line->trace. An error text when the option is malformed.
std::optional<std::string> TakeTraceOption(const std::vector<std::string>& args, std::size_t* index,
                                           CommandLine* line);

// Sets RFENC_TRACE for the trace the line asks for. A file that cannot be written is named in a
// note, and the command runs untraced.
void EnableTrace(const CommandLine& line, Output& output);

}  // namespace rfcard
