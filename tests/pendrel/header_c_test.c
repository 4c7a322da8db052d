// SPDX-License-Identifier: MIT
/* The host header compiles as C and declares every export with its argument count. */
#include "include/pendrel.h"

typedef int32_t(PENDREL_CALL* StubOfTwo)(ReaderHandle, int32_t);

int pendrel_header_compiles_as_c(void);
int pendrel_header_compiles_as_c(void) {
    ReaderHandle(PENDREL_CALL * init)(int32_t, int32_t) = rf_init;
    int32_t(PENDREL_CALL * card)(ReaderHandle, uint8_t, uint32_t*) = rf_card;
    int32_t(PENDREL_CALL * changeb3)(ReaderHandle, int32_t, int32_t, int32_t, int32_t, int32_t,
                                     int32_t, int32_t, int32_t) = rf_changeb3;
    intptr_t(PENDREL_CALL * openPort)(int32_t, int32_t) = initC;
    int32_t(PENDREL_CALL * lock)(int32_t, const uint8_t*, uint8_t*) = cardLock;
    StubOfTwo reset = rf_reset;
    return init != 0 && card != 0 && changeb3 != 0 && openPort != 0 && lock != 0 && reset != 0;
}
