// SPDX-License-Identifier: MIT
/* corvex loaded into a host that already holds pendrel, whose exports carry the same names: a
 * host linked with one library that loads the other at run time, or a runtime that loads every
 * library into the global scope (Mono does). corvex's forwarders (rf_HL_read, ...) must reach
 * corvex's own functions, not pendrel's of the same name. With the link closed corvex answers
 * 10 to each of them; pendrel's rf_read or rf_write would answer 1, 3 or 4.
 *
 *   corvex_beside_pendrel     (linked with pendrel; loads the corvex named by CORVEX_LIBRARY) */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "pendrel.h"

#define CORVEX_LINK_CLOSED 10

typedef int32_t (*HlRead)(ReaderHandle, int32_t, uint32_t, int32_t, unsigned char*, int32_t);
typedef int32_t (*HlReadHex)(ReaderHandle, int32_t, uint32_t, int32_t, char*, int32_t);
typedef int32_t (*HlWrite)(ReaderHandle, int32_t, uint32_t, int32_t, const unsigned char*);
typedef int32_t (*HlWriteHex)(ReaderHandle, int32_t, uint32_t, int32_t, const char*);
typedef int32_t (*BlockCall)(ReaderHandle, unsigned char, unsigned char*);

static int failures = 0;

static void expect(const char* what, int32_t got, int32_t wanted) {
    if (got != wanted) {
        fprintf(stderr, "FAIL %s returned %d, expected %d\n", what, (int)got, (int)wanted);
        ++failures;
    } else {
        printf("ok   %s returned %d\n", what, (int)got);
    }
}

typedef void (*Function)(void);

/* ISO C has no cast from dlsym's object pointer to a function pointer: the bits are copied. */
static Function symbol(void* library, const char* name) {
    void* address = dlsym(library, name);
    Function function = NULL;
    if (address == NULL) {
        fprintf(stderr, "FAIL corvex has no %s\n", name);
        ++failures;
    }
    memcpy(&function, &address, sizeof function);
    return function;
}

int main(void) {
    unsigned char block[17];
    char hex[34];
    void* corvex;
    HlRead hlRead;
    HlReadHex hlReadHex;
    HlWrite hlWrite;
    HlWriteHex hlWriteHex;
    BlockCall readBlock;

    /* pendrel, linked: its exports are in the global scope before corvex is loaded. */
    expect("pendrel rf_exit", rf_exit(0), PENDREL_OK);

    corvex = dlopen(CORVEX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (corvex == NULL) {
        fprintf(stderr, "FAIL cannot load %s: %s\n", CORVEX_LIBRARY, dlerror());
        return 1;
    }
    hlRead = (HlRead)symbol(corvex, "rf_HL_read");
    hlReadHex = (HlReadHex)symbol(corvex, "rf_HL_readhex");
    hlWrite = (HlWrite)symbol(corvex, "rf_HL_write");
    hlWriteHex = (HlWriteHex)symbol(corvex, "rf_HL_writehex");
    readBlock = (BlockCall)symbol(corvex, "rf_read");
    if (failures > 0) {
        return 1;
    }

    /* Buffers that pass corvex's checks: the link state decides the result. */
    memset(block, 0xFF, sizeof block);
    memset(hex, 'F', sizeof hex);
    hex[32] = '\0';
    expect("corvex rf_read", readBlock(0, 4, block), CORVEX_LINK_CLOSED);
    expect("corvex rf_HL_read", hlRead(0, 0, 4, 0, block, 0), CORVEX_LINK_CLOSED);
    expect("corvex rf_HL_readhex", hlReadHex(0, 0, 4, 0, hex, 0), CORVEX_LINK_CLOSED);
    expect("corvex rf_HL_write", hlWrite(0, 0, 4, 0, block), CORVEX_LINK_CLOSED);
    expect("corvex rf_HL_writehex", hlWriteHex(0, 0, 4, 0, hex), CORVEX_LINK_CLOSED);
    dlclose(corvex);
    return failures == 0 ? 0 : 1;
}
