// SPDX-License-Identifier: MIT
// What a user does to run a host program against the USB encoder emulator (rfcard emulate usb):
// on Linux the variables to export, on Windows where the development driver goes. One file per
// OS: emulator_steps_posix.cpp, emulator_steps_windows.cpp.
#pragma once

#include <string>
#include <vector>

#include "tools/cardkit/library/emulation.h"

namespace rfcard {

std::vector<std::string> UsbEmulatorSteps(const cardkit::UsbEmulatorEnvironment& environment);

}  // namespace rfcard
