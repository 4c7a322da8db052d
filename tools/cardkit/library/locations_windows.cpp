// SPDX-License-Identifier: MIT
// locations.h on Windows: the DLLs beside the program (in the release bundle's folders x64 and
// x86) or in the build tree; the development driver in the bundle's dev-driver folder.
#include <windows.h>

#include "tools/cardkit/library/locations.h"

namespace cardkit {

namespace fs = std::filesystem;

namespace {

// The bundle's folder for programs of this one's width.
constexpr const char* kArchFolder = sizeof(void*) == 8 ? "x64" : "x86";

}  // namespace

fs::path ProgramDir() {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return fs::current_path();
        }
        if (length < path.size()) {
            path.resize(length);
            return fs::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

std::string LibraryRuntimeName(const std::string& kind) {
    return kind + ".dll";
}

std::vector<fs::path> ArtifactCandidates(const std::string& kind, const fs::path& programDir) {
    const fs::path build = programDir.parent_path();  // BUILD/tools -> BUILD
    if (kind == "corvex" || kind == "pendrel") {
        return {build / kind / (kind + ".dll"), programDir / (kind + ".dll")};
    }
    if (kind == "d2xx-emu") {
        return {build / "emulator" / "windows" / "FTD2XX.dll",
                programDir.parent_path() / "dev-driver" / kArchFolder / "FTD2XX.dll"};
    }
    return {};
}

std::string NoArtifactReason(const std::string& kind) {
    if (kind == "emu-serial" || kind == "emu-comdev") {
        return std::string(kind == "emu-serial" ? "the serial encoder's"
                                                : "the COM-port device's") +
               " emulator is not available on Windows: it serves a Linux pseudo-terminal. On "
               "Windows --emulate stands in for the USB encoder only (--lib pendrel, with the "
               "development driver); run rfenc-" +
               kind + " on Linux for the other";
    }
    return "no " + kind + " is known";
}

}  // namespace cardkit
