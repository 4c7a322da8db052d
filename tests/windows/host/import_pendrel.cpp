// SPDX-License-Identifier: MIT
// A host linked against pendrel's import library (libpendrel.dll.a): pendrel.dll and, through
// its ordinal imports, FTD2XX.dll load with the program.
#include <cstdio>

#include "include/pendrel.h"

int main() {
    int failures = 0;
    failures += lib_ver(0) != PENDREL_OK;
    failures += rf_changeb3(0, 1, 2, 3, 4, 5, 6, 7, 8) != PENDREL_OK;
    const ReaderHandle reader = rf_init(0, 0);
    failures += reader == 0;
    if (reader != 0) {
        failures += rf_beep(reader, 1) != PENDREL_OK;
        failures += rf_exit(reader) != PENDREL_OK;
    }
    std::printf("import-pendrel: %s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
