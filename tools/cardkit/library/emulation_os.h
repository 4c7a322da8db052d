// SPDX-License-Identifier: MIT
// The per-OS halves of emulation.h (emulation_posix.cpp, emulation_windows.cpp), used by its
// shared half (emulation.cpp) only.
#pragma once

#include <string>

#include "tools/cardkit/library/emulation.h"

namespace cardkit {

// Makes pendrel bind the USB encoder emulator at `driver` when it is loaded: on Linux through a
// variable in `environment`, on Windows by loading the driver now. False with the reason.
bool BindUsbEmulatorDriver(const std::string& driver, UsbEmulatorEnvironment* environment,
                           std::string* error);

}  // namespace cardkit
