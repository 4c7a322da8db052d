// SPDX-License-Identifier: MIT
// Loads a DLL and checks its export table against an expected table file (lines "ordinal name
// argument-count", '#' comments): every export resolves by name and by ordinal to the same
// address, and the DLL's export directory holds exactly these names and ordinals.
#include <windows.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/windows/host/check.h"
#include "tests/windows/host/scenarios.h"

namespace rfenc::wintest {
namespace {

// Compares the exports of a loaded DLL with a table file in two ways. ReadTable turns the file
// into a map from ordinal to name, and LoadedExports builds the same kind of map from the image in
// memory, so the two can be compared directly. RunExportsCheck first looks up each expected entry
// through GetProcAddress, then compares the maps, which also catches exports that the table does
// not list. Argument counts in the file are not read.
std::map<unsigned, std::string> ReadTable(const char* path) {
    std::map<unsigned, std::string> table;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        unsigned ordinal = 0;
        std::string name;
        // A line that does not start with a number and a name is skipped, and if an ordinal
        // appears twice the later line wins.
        if (fields >> ordinal >> name) {
            table[ordinal] = name;
        }
    }
    return table;
}

// The module's export directory as the loader sees it: ordinal -> name ("" when unnamed).
std::map<unsigned, std::string> LoadedExports(HMODULE module) {
    std::map<unsigned, std::string> exports;
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // The headers and the export directory give locations as offsets from the start of the loaded
    // image, hence base is added to each one.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (entry.VirtualAddress == 0) {
        return exports;
    }
    const auto* dir = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    const auto* functions = reinterpret_cast<const DWORD*>(base + dir->AddressOfFunctions);
    const auto* names = reinterpret_cast<const DWORD*>(base + dir->AddressOfNames);
    const auto* nameOrdinals = reinterpret_cast<const WORD*>(base + dir->AddressOfNameOrdinals);
    for (DWORD i = 0; i < dir->NumberOfFunctions; ++i) {
        // A zero entry is a gap in the ordinal range, not an export.
        if (functions[i] != 0) {
            exports[dir->Base + i] = "";
        }
    }
    for (DWORD i = 0; i < dir->NumberOfNames; ++i) {
        // The name-ordinal table holds indexes into the function table, not final ordinals: with a
        // Base of 1, index 3 is ordinal 4. The name replaces the empty one set above.
        exports[dir->Base + nameOrdinals[i]] = reinterpret_cast<const char*>(base + names[i]);
    }
    return exports;
}

}  // namespace

int RunExportsCheck(const char* dllName, const char* tablePath) {
    const auto expected = ReadTable(tablePath);
    // A file that cannot be opened also gives an empty table, and the loop below would then pass
    // without checking anything.
    if (!CHECK(!expected.empty())) {
        return 1;
    }
    HMODULE module = LoadLibraryA(dllName);
    if (!CHECK(module != nullptr)) {
        std::printf("LoadLibrary(%s) failed: error %lu\n", dllName, GetLastError());
        return 1;
    }
    for (const auto& [ordinal, name] : expected) {
        auto byName = ByName<void*>(module, name.c_str());
        auto byOrdinal = ByOrdinal<void*>(module, ordinal);
        // Evaluation stops at the first failed check, so a missing name is not also reported as an
        // address mismatch.
        if (!CHECK(byName != nullptr) || !CHECK(byOrdinal != nullptr) ||
            !CHECK(byName == byOrdinal)) {
            std::printf("  export %s @%u\n", name.c_str(), ordinal);
        }
    }
    const auto loaded = LoadedExports(module);
    if (!CHECK(loaded == expected)) {
        for (const auto& [ordinal, name] : loaded) {
            auto it = expected.find(ordinal);
            if (it == expected.end() || it->second != name) {
                std::printf("  unexpected export @%u '%s'\n", ordinal, name.c_str());
            }
        }
        // Only absent ordinals are listed here. An ordinal exported under a different name has
        // already been printed as unexpected by the loop above.
        for (const auto& [ordinal, name] : expected) {
            if (!loaded.contains(ordinal)) {
                std::printf("  missing export @%u '%s'\n", ordinal, name.c_str());
            }
        }
    }
    FreeLibrary(module);
    return g_failures == 0 ? 0 : 1;
}

}  // namespace rfenc::wintest
