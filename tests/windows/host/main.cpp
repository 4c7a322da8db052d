// SPDX-License-Identifier: MIT
// Win32 host test program: loads corvex.dll, pendrel.dll and FTD2XX.dll with LoadLibrary the way
// a host application does, and drives them. Run under Wine by scripts/windows-tests.sh, which
// starts the emulators and maps COM1/COM2 to their pseudo-terminals.
//
//   rfenc-win-host exports DLL TABLE    export table of DLL against TABLE
//   rfenc-win-host SCENARIO             corvex-flow, corvex-silent, pendrel-flow,
//                                       pendrel-silent, pendrel-no-encoder, comdev-flow,
//                                       comdev-silent
#include <cstdio>
#include <cstring>

#include "tests/windows/host/check.h"
#include "tests/windows/host/scenarios.h"

namespace {

struct Scenario {
    const char* name;
    int (*run)();
};

constexpr Scenario kScenarios[] = {
    {"corvex-flow", rfenc::wintest::RunCorvexFlow},
    {"corvex-silent", rfenc::wintest::RunCorvexSilent},
    {"pendrel-flow", rfenc::wintest::RunPendrelFlow},
    {"pendrel-silent", rfenc::wintest::RunPendrelSilent},
    {"pendrel-no-encoder", rfenc::wintest::RunPendrelNoEncoder},
    {"comdev-flow", rfenc::wintest::RunComDeviceFlow},
    {"comdev-silent", rfenc::wintest::RunComDeviceSilent},
};

int Usage() {
    std::fprintf(stderr, "usage: rfenc-win-host exports DLL TABLE | rfenc-win-host SCENARIO\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "exports") == 0) {
        return rfenc::wintest::RunExportsCheck(argv[2], argv[3]);
    }
    if (argc != 2) {
        return Usage();
    }
    for (const Scenario& scenario : kScenarios) {
        if (std::strcmp(argv[1], scenario.name) == 0) {
            int rc = scenario.run();
            std::printf("%s: %s\n", scenario.name, rc == 0 ? "ok" : "FAILED");
            return rc;
        }
    }
    return Usage();
}
