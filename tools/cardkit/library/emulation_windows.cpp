// SPDX-License-Identifier: MIT
// emulation.h on Windows. The pty emulators need a Linux pseudo-terminal, so starting one fails
// with the reason (locations_windows.cpp names none). The USB encoder emulator is the
// development driver, the emulated FTD2XX.dll: it is loaded before pendrel.dll, and the loader
// then binds pendrel.dll's import of FTD2XX.dll to the module of that name loaded already, never
// to an FTD2XX.dll found beside pendrel.dll or in the system folder.
#include <windows.h>

#include "tools/cardkit/library/emulation.h"
#include "tools/cardkit/library/emulation_os.h"
#include "tools/cardkit/text/windows_text.h"

namespace cardkit {

std::unique_ptr<EmulatorProcess> EmulatorProcess::Start(const std::string& program,
                                                        const std::vector<std::string>& /*args*/,
                                                        bool /*stopWithUs*/, std::string* error) {
    *error = "cannot start " + program +
             ": the emulators that serve a pseudo-terminal run on "
             "Linux only";
    return nullptr;
}

bool BindUsbEmulatorDriver(const std::string& driver, UsbEmulatorEnvironment* /*environment*/,
                           std::string* error) {
    // Kept loaded until the process ends: pendrel.dll, once loaded, calls into it.
    static HMODULE loaded = nullptr;
    const HMODULE present = GetModuleHandleW(L"FTD2XX.dll");
    if (loaded != nullptr && present == loaded) {
        return true;
    }
    if (present != nullptr) {
        *error =
            "another FTD2XX.dll is loaded in this process already; the development "
            "driver cannot stand in for it";
        return false;
    }
    loaded = LoadLibraryExW(WideText(driver).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (loaded == nullptr) {
        *error = "cannot load the development driver " + driver + ": " +
                 WindowsErrorText(GetLastError());
        return false;
    }
    return true;
}

}  // namespace cardkit
