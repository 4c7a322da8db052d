// SPDX-License-Identifier: MIT
#include "tools/rfcard/version.h"

#include <string>

#include "tools/rfcard/exit_codes.h"
#include "tools/rfcard/locations.h"

#ifndef RFCARD_VERSION
#error "RFCARD_VERSION is set by the build (project version)"
#endif

namespace rfcard {

const char* ToolVersion() {
    return RFCARD_VERSION;
}

int ShowVersion(std::ostream& out) {
    out << "rfcard " << ToolVersion() << "\n";
    for (const std::string kind : {"corvex", "pendrel"}) {
        // The text FindArtifact puts here is dropped, because a library that is not found is
        // reported below as a normal outcome and the exit code stays kExitOk.
        std::string ignored;
        const auto found = FindArtifact(kind, &ignored);
        // The six-letter "corvex" gets an extra space so both values start in the same column.
        out << kind << (kind.size() < 7 ? ":  " : ": ");
        if (found) {
            out << found->string() << "\n";
        } else {
            out << LibraryRuntimeName(kind) << " (not beside rfcard; left to the library search)\n";
        }
    }
    return kExitOk;
}

}  // namespace rfcard
