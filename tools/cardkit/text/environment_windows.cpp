// SPDX-License-Identifier: MIT
#include <windows.h>

#include <cstdlib>

#include "tools/cardkit/text/environment.h"
#include "tools/cardkit/text/windows_text.h"

namespace cardkit {

void SetEnvironmentValue(const std::string& name, const std::string& value) {
    const std::wstring wideName = WideText(name);
    const std::wstring wideValue = WideText(value);
    // GetEnvironmentVariable reads the first, getenv in msvcrt.dll (shared by every module of
    // the process) the second.
    SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str());
    _wputenv_s(wideName.c_str(), wideValue.c_str());
}

}  // namespace cardkit
