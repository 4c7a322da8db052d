// SPDX-License-Identifier: MIT
#include "tools/rfcard/system/emulator_steps.h"

namespace rfcard {

std::vector<std::string> UsbEmulatorSteps(const cardkit::UsbEmulatorEnvironment& environment) {
    std::vector<std::string> lines{
        "The USB encoder emulator is a driver library that pendrel loads in the host's process. "
        "Set:"};
    for (const auto& [name, value] : environment.variables) {
        lines.push_back("  export " + name + "=" + value);
    }
    lines.push_back("then run e.g.: rfcard --lib pendrel card   (or use rfcard --emulate)");
    return lines;
}

}  // namespace rfcard
