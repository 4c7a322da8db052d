// SPDX-License-Identifier: MIT
// rfenc-win-stack-check: calls every export of a 32-bit DLL through the stack probe (probe.S) and
// checks that each one removed exactly its own arguments from the stack (4 bytes each, the
// __stdcall rule) and kept EBX, ESI, EDI and EBP. A host survives a wrong cleanup more often than
// not, so only a check like this one sees it at run time.
//
//   rfenc-win-stack-check LIBRARY DLL TABLE   LIBRARY: corvex, pendrel or ftd2xx (whose calls to
//                                             make); DLL: the file to load; TABLE: its export
//                                             table (lines "ordinal name argument-count")
//   rfenc-win-stack-check self-test           the probe on planted faults: it must report each
//
// Exit code: 0 every check passed, 1 a check failed, 2 bad usage or the DLL did not load.
// Made for the Windows tests' private Wine prefix: pendrel's initC opens a COM port, so it is
// called only where Wine's registry leads that port to a path outside /dev.
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/windows/stack/probe.h"

extern "C" {
void rfenc_planted_correct();
void rfenc_planted_short_cleanup();
void rfenc_planted_caller_cleanup();
void rfenc_planted_clobbers_ebx();
void rfenc_planted_clobbers_esi();
void rfenc_planted_clobbers_edi();
void rfenc_planted_clobbers_ebp();
}

namespace rfenc::stackcheck {

Scratch& SharedScratch() {
    static Scratch scratch;
    return scratch;
}

namespace {

struct TableEntry {
    unsigned ordinal = 0;
    std::size_t slots = 0;
};

std::map<std::string, TableEntry> ReadTable(const char* path) {
    std::map<std::string, TableEntry> table;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        TableEntry entry;
        std::string name;
        if (fields >> entry.ordinal >> name >> entry.slots) {
            table[name] = entry;
        }
    }
    return table;
}

struct Probed {
    ProbeRecord record{};
    std::string faults;  // empty when the callee kept every rule
};

Probed Probe(const void* function, const ExportCall& call) {
    Probed probed;
    rfenc_stdcall_probe(function, call.args.data(), static_cast<std::uint32_t>(call.slots),
                        &probed.record);
    const ProbeRecord& r = probed.record;
    const auto removed = static_cast<std::int32_t>(r.espAfter - r.espAtCall);
    const auto wanted = static_cast<std::int32_t>(4 * call.slots);
    if (removed != wanted) {
        probed.faults += " removed " + std::to_string(removed) + " bytes, stdcall wants " +
                         std::to_string(wanted) + ";";
    }
    for (std::size_t i = 0; i < r.given.size(); ++i) {
        if (r.after[i] != r.given[i]) {
            char text[64];
            std::snprintf(text, sizeof text, " changed %s (%08lX -> %08lX);",
                          kSavedRegisterNames[i], static_cast<unsigned long>(r.given[i]),
                          static_cast<unsigned long>(r.after[i]));
            probed.faults += text;
        }
    }
    return probed;
}

// Whether Wine's registry leads the COM port to a file outside /dev, as the test prefix does; on
// Windows, or in a prefix of a machine with real ports, it does not.
bool ComPortIsPrivate(const char* port) {
    char target[MAX_PATH] = {};
    DWORD size = sizeof target;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "Software\\Wine\\Ports", port, RRF_RT_REG_SZ, nullptr,
                     target, &size) != ERROR_SUCCESS) {
        return false;
    }
    return target[0] == '/' && std::strncmp(target, "/dev/", 5) != 0;
}

std::vector<ExportCall> CallsOf(const std::string& library) {
    if (library == "corvex") {
        return CorvexCalls();
    }
    if (library == "pendrel") {
        return PendrelCalls();
    }
    if (library == "ftd2xx") {
        return Ftd2xxCalls();
    }
    return {};
}

int CheckLibrary(const std::string& library, const char* dllPath, const char* tablePath) {
    const std::vector<ExportCall> calls = CallsOf(library);
    auto table = ReadTable(tablePath);
    if (calls.empty() || table.empty()) {
        std::printf("no calls for '%s' or no table in %s\n", library.c_str(), tablePath);
        return 2;
    }
    HMODULE module = LoadLibraryA(dllPath);
    if (module == nullptr) {
        std::printf("LoadLibrary(%s) failed: error %lu\n", dllPath, GetLastError());
        return 2;
    }
    int failures = 0;
    for (const ExportCall& call : calls) {
        auto entry = table.find(call.name);
        if (entry == table.end()) {
            std::printf("FAIL %s %s: not in %s\n", dllPath, call.name, tablePath);
            ++failures;
            continue;
        }
        const TableEntry expected = entry->second;
        table.erase(entry);
        if (call.opensPort != nullptr && !ComPortIsPrivate(call.opensPort)) {
            std::printf("FAIL %s %s: not called, %s does not lead to a test path here\n", dllPath,
                        call.name, call.opensPort);
            ++failures;
            continue;
        }
        if (expected.slots != call.slots) {
            std::printf("FAIL %s %s: the header declares %zu arguments, the table %zu\n", dllPath,
                        call.name, call.slots, expected.slots);
            ++failures;
            continue;
        }
        const void* byName = std::bit_cast<const void*>(GetProcAddress(module, call.name));
        const void* byOrdinal = std::bit_cast<const void*>(GetProcAddress(
            module, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(expected.ordinal))));
        if (byName == nullptr || byName != byOrdinal) {
            std::printf("FAIL %s %s: not exported by name and at ordinal %u\n", dllPath, call.name,
                        expected.ordinal);
            ++failures;
            continue;
        }
        SharedScratch() = Scratch{};
        const Probed probed = Probe(byName, call);
        std::string faults = probed.faults;
        if (call.opensPort != nullptr) {
            if (probed.record.eax != call.expectedEax) {
                CloseHandle(std::bit_cast<HANDLE>(static_cast<std::uintptr_t>(probed.record.eax)));
            }
        } else if (probed.record.eax != call.expectedEax) {
            faults += " returned " + std::to_string(static_cast<std::int32_t>(probed.record.eax)) +
                      ", expected " + std::to_string(static_cast<std::int32_t>(call.expectedEax)) +
                      " for these arguments;";
        }
        if (faults.empty()) {
            std::printf("ok   %s %s @%u: %zu arguments, removed %zu bytes, EBX ESI EDI EBP kept\n",
                        dllPath, call.name, expected.ordinal, call.slots, 4 * call.slots);
        } else {
            std::printf("FAIL %s %s @%u (%zu arguments):%s\n", dllPath, call.name, expected.ordinal,
                        call.slots, faults.c_str());
            ++failures;
        }
        std::fflush(stdout);
    }
    for (const auto& [name, entry] : table) {
        std::printf("FAIL %s %s @%u: in the table but never called\n", dllPath, name.c_str(),
                    entry.ordinal);
        ++failures;
    }
    std::printf("%s: %zu exports, %d failed\n", dllPath, calls.size(), failures);
    return failures == 0 ? 0 : 1;
}

// The probe must see each planted fault, and only that fault.
int SelfTest() {
    struct Planted {
        const char* name;
        void (*function)();
        const char* fault;  // what the report must name; nullptr: no fault
    };
    const Planted planted[] = {
        {"correct", rfenc_planted_correct, nullptr},
        {"short cleanup", rfenc_planted_short_cleanup, "removed 4 bytes, stdcall wants 8"},
        {"caller cleanup", rfenc_planted_caller_cleanup, "removed 0 bytes, stdcall wants 8"},
        {"clobbers EBX", rfenc_planted_clobbers_ebx, "changed EBX"},
        {"clobbers ESI", rfenc_planted_clobbers_esi, "changed ESI"},
        {"clobbers EDI", rfenc_planted_clobbers_edi, "changed EDI"},
        {"clobbers EBP", rfenc_planted_clobbers_ebp, "changed EBP"},
    };
    const ExportCall twoArguments{"planted", 2, {0x11111111u, 0x22222222u}, 7};
    int failures = 0;
    for (const Planted& p : planted) {
        const Probed probed = Probe(std::bit_cast<const void*>(p.function), twoArguments);
        const std::size_t reported =
            static_cast<std::size_t>(std::count(probed.faults.begin(), probed.faults.end(), ';'));
        const bool ok = probed.record.eax == 7 &&
                        (p.fault == nullptr
                             ? reported == 0
                             : reported == 1 && probed.faults.find(p.fault) != std::string::npos);
        std::printf("%s %s: reported%s\n", ok ? "ok  " : "FAIL", p.name,
                    probed.faults.empty() ? " nothing" : probed.faults.c_str());
        failures += ok ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace rfenc::stackcheck

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "self-test") == 0) {
        return rfenc::stackcheck::SelfTest();
    }
    if (argc == 4) {
        return rfenc::stackcheck::CheckLibrary(argv[1], argv[2], argv[3]);
    }
    std::fprintf(stderr,
                 "usage: rfenc-win-stack-check corvex|pendrel|ftd2xx DLL TABLE\n"
                 "       rfenc-win-stack-check self-test\n");
    return 2;
}
