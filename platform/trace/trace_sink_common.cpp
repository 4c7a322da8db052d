// SPDX-License-Identifier: MIT
#include "platform/trace/trace_sink.h"

namespace rfenc::trace {

// Compares exactly, case included: "OFF" is taken as a file path.
bool SettingIsOff(std::string_view setting) {
    return setting.empty() || setting == "0" || setting == "off";
}

}  // namespace rfenc::trace
