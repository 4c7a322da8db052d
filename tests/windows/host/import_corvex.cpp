// SPDX-License-Identifier: MIT
// A host linked against corvex's import library (libcorvex.dll.a), as a C/C++ host project
// would link it: the calls below bind at load time. Touches no port: COM index 10 does not exist.
#include <cstdio>

#include "include/corvex.h"

int main() {
    int failures = 0;
    unsigned char answer = 0;
    failures += rf_select(0, 0, &answer) != CORVEX_OK || answer != CORVEX_SELECT_ANSWER;
    failures += rf_init(10, 57600) != 0;
    unsigned char block[CORVEX_READ_BUFFER_SIZE] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    failures += rf_read(0, 4, block) != CORVEX_LINK_CLOSED;
    failures += set_host_check(0) != 0;
    failures += rf_exit(0) != 0;
    std::printf("import-corvex: %s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
