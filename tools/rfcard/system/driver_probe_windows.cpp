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
#include "tools/rfcard/system/driver_probe.h"

namespace rfcard {

namespace {

constexpr wchar_t kDriverFile[] = L"FTD2XX.dll";
constexpr std::size_t kMaxListed = 255;
constexpr std::size_t kSerialSize = 16;
constexpr std::array<const char*, 8> kRequired{
    "FT_ListDevices", "FT_OpenEx", "FT_SetBaudRate", "FT_SetDataCharacteristics",
    "FT_SetTimeouts", "FT_Write",  "FT_Read",        "FT_Close"};

std::string ModuleFile(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length < path.size() ? length : 0);
    return cardkit::Utf8Text(path);
}

void ListDevices(HMODULE module, DriverProbe& probe) {
    const auto list = reinterpret_cast<FT_ListDevices_t>(
        reinterpret_cast<void*>(GetProcAddress(module, "FT_ListDevices")));
    std::array<std::array<char, kSerialSize>, kMaxListed> serials{};
    std::array<char*, kMaxListed + 1> entries{};
    for (std::size_t i = 0; i < kMaxListed; ++i) {
        entries[i] = serials[i].data();
    }
    std::uint32_t count = 0;
    const FT_STATUS status = list(entries.data(), &count, FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER);
    if (status != FT_OK) {
        probe.listStatus = status;
        return;
    }
    probe.listed = true;
    for (std::size_t i = 0; i < count && i < kMaxListed; ++i) {
        serials[i].back() = '\0';
        probe.serials.emplace_back(serials[i].data());
    }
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
    for (const char* name : kRequired) {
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
    ListDevices(module, probe);
    if (loadedHere) {
        FreeLibrary(module);
    }
    return probe;
}

const char* DriverKindName(DriverProbe::Kind kind) {
    return kind == DriverProbe::Kind::kNone ? "none" : "FTD2XX.dll";
}

}  // namespace rfcard
