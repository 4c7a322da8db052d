// SPDX-License-Identifier: MIT
// Setting a variable in this process's environment, where the libraries and the emulated driver
// a front end loads afterwards read it (setenv; on Windows both the system's block and the C
// runtime's copy, which a DLL's getenv reads).
#pragma once

#include <string>

namespace cardkit {

void SetEnvironmentValue(const std::string& name, const std::string& value);

}  // namespace cardkit
