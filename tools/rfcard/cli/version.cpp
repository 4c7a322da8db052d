// SPDX-License-Identifier: MIT
#include "tools/rfcard/cli/version.h"

#include <string>

#include "tools/cardkit/library/locations.h"
#include "tools/rfcard/cli/core_names.h"
#include "tools/rfcard/cli/exit_codes.h"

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
        std::string ignored;
        const auto found = FindArtifact(kind, &ignored);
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
