// SPDX-License-Identifier: MIT
// The service's log: one JSON object a line on stderr, which the journal (or a console) keeps:
//   {"time":"2026-12-31T21:47:57.123Z","level":"info","event":"listening","address":"127.0.0.1"}
// Fields are facts for an administrator: never a key, a token or card data.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "tools/rfencd/core/rpc.h"

namespace rfencd {

enum class LogLevel { kDebug, kInfo, kWarning, kError };

// Writes one line, when `level` is at least the minimum set. Safe from any thread.
void Log(LogLevel level, std::string_view event, const Json& fields = Json::object());

void SetLogMinimum(LogLevel minimum);  // kInfo unless told otherwise
// Where lines go instead of stderr (tests); an empty function puts stderr back.
void SetLogSink(std::function<void(const std::string& line)> sink);

}  // namespace rfencd
