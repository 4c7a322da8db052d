// SPDX-License-Identifier: MIT
/* A C host of corvex.h: every export must be declared with the argument list hosts call it
 * with. The pointer assignments below fail to compile when a declaration drifts. */
#include "corvex.h"

#include <stdio.h>

// Calls corvex.h from C through function pointers whose types are spelled out by hand, so the
// compiler checks the signatures before the program checks the results. The first half of main
// binds the exports to typed pointers; the second half calls them with no link open and counts
// wrong answers in failures. Most calls must report CORVEX_LINK_CLOSED, while a few have a fixed
// answer that needs no link. The calls share the buffers block, text and serial, and two of these
// are inspected at the end to show that failed reads left them alone.
typedef int32_t(CORVEX_CALL* HandleByteSerial)(ReaderHandle, unsigned char, uint32_t*);
// The raw key is bytes and the text key is characters, hence two typedefs: unsigned char pointers
// and char pointers are distinct types in C, so swapping the two loaders would not match.
typedef int32_t(CORVEX_CALL* KeyRaw)(ReaderHandle, unsigned char, unsigned char,
                                     const unsigned char*);
typedef int32_t(CORVEX_CALL* KeyText)(ReaderHandle, unsigned char, unsigned char, const char*);

int main(void) {
    ReaderHandle(CORVEX_CALL * init)(int32_t, int32_t) = rf_init;
    int32_t(CORVEX_CALL * exitLink)(ReaderHandle) = rf_exit;
    HandleByteSerial card = rf_card;
    HandleByteSerial request = rf_request;
    KeyRaw loadKey = rf_load_key;
    KeyText loadKeyHex = rf_load_key_hex;
    int32_t(CORVEX_CALL * auth)(ReaderHandle, unsigned char, unsigned char) = rf_authentication;
    int32_t(CORVEX_CALL * readBlock)(ReaderHandle, unsigned char, unsigned char*) = rf_read;
    int32_t(CORVEX_CALL * readHex)(ReaderHandle, unsigned char, char*) = rf_read_hex;
    int32_t(CORVEX_CALL * writeBlock)(ReaderHandle, unsigned char, const unsigned char*) = rf_write;
    int32_t(CORVEX_CALL * writeHex)(ReaderHandle, unsigned char, const char*) = rf_write_hex;
    int32_t(CORVEX_CALL * halt)(ReaderHandle) = rf_halt;
    int32_t(CORVEX_CALL * hlRead)(ReaderHandle, int32_t, uint32_t, int32_t, unsigned char*,
                                  int32_t) = rf_HL_read;
    int32_t(CORVEX_CALL * hlReadHex)(ReaderHandle, int32_t, uint32_t, int32_t, char*, int32_t) =
        rf_HL_readhex;
    int32_t(CORVEX_CALL * hlWrite)(ReaderHandle, int32_t, uint32_t, int32_t, const unsigned char*) =
        rf_HL_write;
    int32_t(CORVEX_CALL * hlWriteHex)(ReaderHandle, int32_t, uint32_t, int32_t, const char*) =
        rf_HL_writehex;
    int32_t(CORVEX_CALL * selectCard)(ReaderHandle, int32_t, unsigned char*) = rf_select;
    int32_t(CORVEX_CALL * beep)(ReaderHandle, int32_t) = rf_beep;
    int32_t(CORVEX_CALL * setTime)(ReaderHandle, const unsigned char*) = rf_settime;
    int32_t(CORVEX_CALL * setTimeHex)(ReaderHandle, const char*) = rf_settimehex;
    int32_t(CORVEX_CALL * status)(ReaderHandle, char*) = rf_get_status;
    int32_t(CORVEX_CALL * version)(char*) = GetDevVersion;
    int32_t(CORVEX_CALL * commCheck)(ReaderHandle, int32_t) = rf_comm_check;
    int32_t(CORVEX_CALL * hostCheck)(int32_t) = set_host_check;

    // A comparison yields 0 or 1, so the sum counts failed checks, and one failure does not keep
    // the later checks from running.
    int failures = 0;
    unsigned char answer = 0;
    // The sixteen ones are a marker for the check after the calls; C sets any further elements to
    // zero.
    unsigned char block[CORVEX_READ_BUFFER_SIZE] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    char text[CORVEX_STATUS_BUFFER_SIZE] = "ZZZZZZZZZZ";
    uint32_t serial = 0;

    /* Nothing here opens a port: the link stays closed. */
    failures += selectCard(0, 0, &answer) != CORVEX_OK || answer != CORVEX_SELECT_ANSWER;
    // Index 9 is the last one with a port name, so 10 opens nothing and the handle comes back as
    // 0.
    failures += init(10, 57600) != 0;
    failures += card(0, 0, &serial) != CORVEX_LINK_CLOSED;
    failures += request(0, 0, &serial) != CORVEX_LINK_CLOSED;
    failures += loadKey(0, 0, 0, block) != CORVEX_LINK_CLOSED;
    failures += loadKeyHex(0, 0, 0, "FFFFFFFFFFFF") != CORVEX_LINK_CLOSED;
    failures += auth(0, 0, 0) != CORVEX_LINK_CLOSED;
    failures += readBlock(0, 4, block) != CORVEX_LINK_CLOSED;
    failures += readHex(0, 4, text) != CORVEX_LINK_CLOSED;
    failures += writeBlock(0, 4, block) != CORVEX_LINK_CLOSED;
    failures += writeHex(0, 4, "00") != CORVEX_LINK_CLOSED;
    failures += halt(0) != CORVEX_LINK_CLOSED;
    failures += hlRead(0, 0, 4, 0, block, 0) != CORVEX_LINK_CLOSED;
    failures += hlReadHex(0, 0, 4, 0, text, 0) != CORVEX_LINK_CLOSED;
    failures += hlWrite(0, 0, 4, 0, block) != CORVEX_LINK_CLOSED;
    failures += hlWriteHex(0, 0, 4, 0, "00") != CORVEX_LINK_CLOSED;
    failures += beep(0, 0) != CORVEX_LINK_CLOSED;
    failures += setTime(0, block) != CORVEX_LINK_CLOSED;
    failures += setTimeHex(0, "031009041435") != CORVEX_LINK_CLOSED;
    failures += status(0, text) != CORVEX_LINK_CLOSED;
    failures += version(text) != CORVEX_LINK_CLOSED;
    // These two checks and the exit call return 0 even with the link closed, unlike the commands
    // above.
    failures += commCheck(0, 0) != 0;
    failures += hostCheck(0) != 0;
    failures += exitLink(0) != 0;
    // Both block reads and both serial requests failed, so their output arguments must still hold
    // the values set before the calls.
    failures += block[0] != 1 || serial != 0;

    printf("corvex C host: %s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
