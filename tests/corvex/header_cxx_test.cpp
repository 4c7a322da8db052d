// SPDX-License-Identifier: MIT
// A C++ host of corvex.h: the header compiles as C++, declares C linkage, and the handle keeps
// the width of a pointer.
#include "corvex.h"

#include <cstdio>
#include <type_traits>

static_assert(sizeof(ReaderHandle) == sizeof(void*), "a handle is pointer-sized");
static_assert(std::is_signed_v<ReaderHandle>, "rf_init reports -3 in the handle");
static_assert(
    std::is_same_v<decltype(&rf_HL_read), int32_t(CORVEX_CALL*)(ReaderHandle, int32_t, uint32_t,
                                                                int32_t, unsigned char*, int32_t)>,
    "rf_HL_read takes six arguments");
static_assert(std::is_same_v<decltype(&GetDevVersion), int32_t(CORVEX_CALL*)(char*)>,
              "GetDevVersion takes no handle");

extern "C" {
// Redeclaring with C linkage must agree with the header.
ReaderHandle CORVEX_CALL rf_init(int32_t portIndex, int32_t baud);
}

int main() {
    int failures = 0;
    unsigned char answer = 0;
    failures += rf_select(0, 0, &answer) != CORVEX_OK || answer != CORVEX_SELECT_ANSWER;
    failures += rf_init(-1, 9600) != 0;
    failures += rf_halt(0) != CORVEX_LINK_CLOSED;
    failures += rf_exit(0) != 0;
    std::printf("corvex C++ host: %s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
