// SPDX-License-Identifier: MIT
// locations.h on Linux: shared objects with their SONAME version, the emulators beside them.
#include "tools/cardkit/library/locations.h"

#include <system_error>

#ifndef CARDKIT_INSTALL_LIBDIR
#define CARDKIT_INSTALL_LIBDIR "lib"
#endif
#ifndef CARDKIT_SOVERSION
#define CARDKIT_SOVERSION "0"
#endif

namespace cardkit {

namespace fs = std::filesystem;

fs::path ProgramDir() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : self.parent_path();
}

std::string LibraryRuntimeName(const std::string& kind) {
    return "lib" + kind + ".so." CARDKIT_SOVERSION;
}

std::vector<fs::path> ArtifactCandidates(const std::string& kind, const fs::path& programDir) {
    const fs::path build = programDir.parent_path();   // BUILD/tools -> BUILD
    const fs::path prefix = programDir.parent_path();  // PREFIX/bin -> PREFIX
    const fs::path libdir = prefix / CARDKIT_INSTALL_LIBDIR;
    if (kind == "corvex" || kind == "pendrel") {
        // Installed, only the run-time name is there (the .so link comes with the headers).
        return {build / kind / ("lib" + kind + ".so"), libdir / LibraryRuntimeName(kind)};
    }
    if (kind == "d2xx-emu") {
        return {build / "emulator" / "libftd2xx-emu.so", libdir / "rfenc" / "libftd2xx-emu.so"};
    }
    if (kind == "emu-serial") {
        return {build / "emulator" / "rfenc-emu-serial", programDir / "rfenc-emu-serial"};
    }
    if (kind == "emu-comdev") {
        return {build / "emulator" / "rfenc-emu-comdev", programDir / "rfenc-emu-comdev"};
    }
    return {};
}

std::string NoArtifactReason(const std::string& kind) {
    return "no " + kind + " is known";
}

}  // namespace cardkit
