// SPDX-License-Identifier: MIT
// Small values read from text: whole numbers without sign, and text quoted for a message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cardkit {

// The text as an error message shows it.
std::string Quoted(std::string_view text);

// A whole decimal number in [low, high], without sign or leading '+'.
std::optional<int> ParseIntInRange(std::string_view text, int low, int high);

}  // namespace cardkit
