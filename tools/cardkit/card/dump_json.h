// SPDX-License-Identifier: MIT
// The JSON form of a card dump (dump_formats.h): written here field by field, in the layout other
// card tools use, and read with nlohmann-json. The reader takes the dumps users bring from other
// tools: it bounds the nesting, and its errors name where the text went wrong, never what it held
// (a dump holds keys).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/cardkit/card/dump_formats.h"

namespace cardkit {

std::string EncodeJsonDump(const CardDump& dump);
// `name` names the file in errors.
std::optional<CardDump> DecodeJsonDump(std::string_view content, const std::string& name,
                                       std::string* error);

}  // namespace cardkit
