// SPDX-License-Identifier: MIT
// Settings that cannot work are refused at start, each with a message for the administrator:
// limits out of range, encoders without a usable name or sharing one, emulator settings on a
// real encoder, a template folder that is not there, and encoders the libraries cannot drive
// side by side (corvex keeps one library-wide link, so one serial encoder per process; pendrel
// opens the first USB encoder it finds and its emulator is bound once per process).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/cardkit/library/card_library.h"
#include "tools/rfencd/core/settings.h"

namespace rfencd {

// Before anything is loaded.
std::optional<std::string> CheckSettings(const ServiceSettings& settings);

// Once each encoder's library is loaded and its kind known (a library given by path included).
std::optional<std::string> CheckLoadedEncoders(
    const std::vector<std::pair<const EncoderSettings*, cardkit::LibraryKind>>& encoders);

}  // namespace rfencd
