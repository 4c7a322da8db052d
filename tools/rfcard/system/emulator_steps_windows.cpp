// SPDX-License-Identifier: MIT
#include "tools/rfcard/system/emulator_steps.h"

namespace rfcard {

std::vector<std::string> UsbEmulatorSteps(const cardkit::UsbEmulatorEnvironment& environment) {
    std::vector<std::string> lines{
        "The USB encoder emulator is the development driver, an emulated FTD2XX.dll (for "
        "development only: never beside the pendrel.dll of a real encoder). For a host program,",
        "  copy " + environment.driver + " beside its pendrel.dll", "  and set:"};
    for (const auto& [name, value] : environment.variables) {
        lines.push_back("  set " + name + "=" + value);
    }
    lines.push_back("rfcard --lib pendrel --emulate loads it by itself");
    return lines;
}

}  // namespace rfcard
