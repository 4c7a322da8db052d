// SPDX-License-Identifier: MIT
#include "tools/cardkit/library/locations.h"

#include <system_error>

namespace cardkit {

namespace fs = std::filesystem;

std::optional<fs::path> FindArtifact(const std::string& kind, std::string* error) {
    const auto candidates = ArtifactCandidates(kind, ProgramDir());
    if (candidates.empty()) {
        *error = NoArtifactReason(kind);
        return std::nullopt;
    }
    std::string tried;
    for (const auto& candidate : candidates) {
        std::error_code ignored;
        if (fs::is_regular_file(candidate, ignored)) {
            return fs::weakly_canonical(candidate, ignored);
        }
        tried += (tried.empty() ? "" : ", ") + candidate.lexically_normal().string();
    }
    *error = "cannot find " + kind + " (looked for " + tried + ")";
    return std::nullopt;
}

}  // namespace cardkit
