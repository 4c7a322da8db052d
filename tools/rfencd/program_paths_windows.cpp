// SPDX-License-Identifier: MIT
// Where the program's files are on Windows: the user's configuration in %APPDATA%\rfencd, the
// system's in %ProgramData%\rfencd, the page in the "www" folder beside rfencd.exe.
#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>

#include "tools/rfencd/program_paths.h"

namespace rfencd {

namespace fs = std::filesystem;

namespace {

fs::path FromEnvironment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return fs::path(value != nullptr && value[0] != '\0' ? value : fallback);
}

fs::path ProgramFolder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return length == 0 || length == MAX_PATH ? fs::current_path()
                                             : fs::path(std::string(path, length)).parent_path();
}

}  // namespace

fs::path UserConfigDir() {
    return FromEnvironment("APPDATA", "C:\\") / "rfencd";
}

// The known folder, not %ProgramData%: Wine hands a service another value of the variable.
fs::path ProgramDataFolder() {
    PWSTR path = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &path) == S_OK) {
        fs::path folder(path);
        CoTaskMemFree(path);
        return folder;
    }
    CoTaskMemFree(path);
    return FromEnvironment("ProgramData", "C:\\ProgramData");
}

std::string SystemConfigFile() {
    return (ProgramDataFolder() / "rfencd" / "rfencd.conf").string();
}

std::string ConfigSearchText() {
    return "%APPDATA%\\rfencd\\rfencd.conf, then %ProgramData%\\rfencd\\rfencd.conf";
}

std::optional<std::string> InstalledPageDir() {
    std::error_code ignored;
    const fs::path page = ProgramFolder() / "www";
    if (fs::is_directory(page, ignored)) {
        return page.string();
    }
    return std::nullopt;
}

void PrepareProcess() {}

}  // namespace rfencd
