// SPDX-License-Identifier: MIT
// rfcard --version: the tool's version and the library files `--lib corvex|pendrel` would load.
#pragma once

#include <ostream>

namespace rfcard {

// The version of this rfcard (from the build's project version).
const char* ToolVersion();

// Writes "rfcard X.Y.Z" and, for corvex and pendrel, the file found for it (its name carries the
// library's version) or the name left to the loader's search. Loads nothing. Returns exit code 0.
int ShowVersion(std::ostream& out);

}  // namespace rfcard
