// SPDX-License-Identifier: MIT
// driver_probe.h on Windows: the FTD2XX.dll that pendrel.dll would bind when it is loaded, found
// as the loader finds it for rfcard (one loaded already, such as the development driver under
// --emulate; else beside pendrel.dll, beside rfcard.exe, in the system folder), and the devices
// it lists. Nothing is opened.
#include <windows.h>

#include <array>
#include <filesystem>

#include "platform/d2xx.h"
#include "tools/cardkit/library/locations.h"
#include "tools/cardkit/text/windows_text.h"
#include "tools/rfcard/system/driver_probe_internal.h"

namespace rfcard {

namespace {

constexpr wchar_t kDriverFile[] = L"FTD2XX.dll";

std::string ModuleFile(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length < path.size() ? length : 0);
    return cardkit::Utf8Text(path);
}

// Where pendrel.dll's import of FTD2XX.dll would be looked for, in order.
std::vector<std::filesystem::path> DriverFolders() {
    std::vector<std::filesystem::path> folders;
    std::string ignored;
    if (const auto pendrel = cardkit::FindArtifact("pendrel", &ignored)) {
        folders.push_back(pendrel->parent_path());
    }
    folders.push_back(cardkit::ProgramDir());
    return folders;
}

HMODULE LoadDriver(DriverProbe& probe) {
    for (const auto& folder : DriverFolders()) {
        const std::filesystem::path file = folder / kDriverFile;
        std::error_code missing;
        if (!std::filesystem::is_regular_file(file, missing)) {
            probe.tried.push_back(file.string() + ": not there");
            continue;
        }
        const HMODULE module =
            LoadLibraryExW(file.c_str(), nullptr,
                           LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
        if (module != nullptr) {
            return module;
        }
        probe.tried.push_back(file.string() + ": " + cardkit::WindowsErrorText(GetLastError()));
    }
    const HMODULE module = LoadLibraryExW(kDriverFile, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
        probe.tried.push_back("FTD2XX.dll in the system folder: " +
                              cardkit::WindowsErrorText(GetLastError()));
    }
    return module;
}

}  // namespace

DriverProbe ProbeDriver(const EnvironmentLookup& /*getEnv*/, const DriverNames& /*names*/) {
    DriverProbe probe;
    HMODULE module = GetModuleHandleW(kDriverFile);
    const bool loadedHere = module == nullptr;
    if (loadedHere) {
        module = LoadDriver(probe);
    }
    if (module == nullptr) {
        probe.whyNotBound = probe.tried.empty() ? std::string() : probe.tried.back();
        return probe;
    }
    for (const char* name : kRequiredD2xx) {
        if (GetProcAddress(module, name) == nullptr) {
            probe.tried.push_back(ModuleFile(module) + ": loads, but lacks " + name);
            probe.whyNotBound = probe.tried.back();
            if (loadedHere) {
                FreeLibrary(module);
            }
            return probe;
        }
    }
    probe.kind = DriverProbe::Kind::kFtd2xx;
    probe.file = ModuleFile(module);
    probe.hasPurge = GetProcAddress(module, "FT_Purge") != nullptr;
    probe.hasQueueStatus = GetProcAddress(module, "FT_GetQueueStatus") != nullptr;
    ListD2xxDevices(reinterpret_cast<FT_ListDevices_t>(
                        reinterpret_cast<void*>(GetProcAddress(module, "FT_ListDevices"))),
                    probe);
    if (loadedHere) {
        FreeLibrary(module);
    }
    return probe;
}

const char* DriverKindName(DriverProbe::Kind kind) {
    return kind == DriverProbe::Kind::kNone ? "none" : "FTD2XX.dll";
}

}  // namespace rfcard
