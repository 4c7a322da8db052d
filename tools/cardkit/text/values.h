// SPDX-License-Identifier: MIT
// Small values read from text and written as text: whole numbers without sign, text quoted for a
// message, and lists of block (or sector) numbers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cardkit {

// The text as an error message shows it.
std::string Quoted(std::string_view text);

// A whole decimal number in [low, high], without sign or leading '+'.
std::optional<int> ParseIntInRange(std::string_view text, int low, int high);

// Numbers as runs of consecutive ones, "4-6, 9" (as given, not sorted); `whenEmpty` for none.
std::string BlockList(const std::vector<int>& blocks, std::string_view whenEmpty = "");

}  // namespace cardkit
