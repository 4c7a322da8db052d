// SPDX-License-Identifier: MIT
// rfcard --trace: the libraries' wire trace for one command. `--trace` alone traces to stderr;
// `--trace=FILE` appends to FILE (a word after a bare --trace is never taken for its file).
// rfcard sets RFENC_TRACE before it loads a library, which reads it once at its first event.
#pragma once

#include <optional>
#include <string>

#include "tools/rfcard/cli/command_line.h"
#include "tools/rfcard/cli/output.h"

namespace rfcard {

// Sets RFENC_TRACE for the trace the line asks for. A file that cannot be written is named in a
// note, and the command runs untraced.
void EnableTrace(const CommandLine& line, Output& output);

}  // namespace rfcard
