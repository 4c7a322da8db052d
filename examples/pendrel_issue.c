/* SPDX-License-Identifier: MIT */
/* Issues a card on the USB encoder (pendrel): open the encoder, detect the card, load the sector
 * key, authenticate, write a block, read it back, close.
 *
 *   RFENC_KEY=<12 hex digits> pendrel_issue
 *
 * The key comes from the environment, not the command line, where other users could read it.
 * Exit status: 0 issued, 1 bad usage or key, 2 no USB encoder, 3 a call failed.
 *
 * Build against an installed rfenc:  cc pendrel_issue.c $(pkg-config --cflags --libs pendrel)
 */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pendrel.h"

#define SECTOR 1
#define BLOCK 4 /* the first block of sector 1 */
#define KEY_A 0 /* selector 1: key A */

/* What a result code of pendrel's card commands means. */
static const char* pendrel_meaning(int32_t result) {
    switch (result) {
        case PENDREL_OK:
            return "done";
        case PENDREL_NOT_DONE:
            return "not done: refused by the encoder (no card, wrong key), a bad reply check or "
                   "bad input";
        case PENDREL_WRITE_FAILED:
            return "the request could not be written to the USB encoder";
        case PENDREL_READ_FAILED:
            return "the encoder's reply failed or came back short";
        default:
            return "not a pendrel result code";
    }
}

/* 1 when the call succeeded; otherwise says what failed and why, and gives 0. */
static int succeeded(const char* call, int32_t result) {
    if (result == PENDREL_OK) {
        return 1;
    }
    fprintf(stderr, "pendrel_issue: %s returned %d: %s\n", call, (int)result,
            pendrel_meaning(result));
    return 0;
}

/* The key as 12 hex digits; the library reads any other character as some byte, so check. */
static int key_from_environment(char hex[PENDREL_KEY_HEX_SIZE + 1]) {
    const char* text = getenv("RFENC_KEY");
    size_t i;
    if (text == NULL || strlen(text) != PENDREL_KEY_HEX_SIZE) {
        fprintf(stderr, "pendrel_issue: set RFENC_KEY to the sector key, 12 hex digits\n");
        return 0;
    }
    for (i = 0; i < PENDREL_KEY_HEX_SIZE; ++i) {
        if (!isxdigit((unsigned char)text[i])) {
            fprintf(stderr, "pendrel_issue: RFENC_KEY must be 12 hex digits\n");
            return 0;
        }
        hex[i] = (char)toupper((unsigned char)text[i]);
    }
    hex[PENDREL_KEY_HEX_SIZE] = '\0';
    return 1;
}

int main(int argc, char** argv) {
    static const uint8_t record[PENDREL_BLOCK_SIZE] = {
        'R', 'F', 'E', 'N', 'C', 0x00, 0x01, 0x02, 0x20, 0x26, 0x12, 0x16, 0x00, 0x00, 0xBE, 0xEF};
    char key_hex[PENDREL_KEY_HEX_SIZE + 1];
    uint8_t read_back[PENDREL_BLOCK_SIZE];
    uint32_t serial = 0;
    int status = 3;
    ReaderHandle reader;

    (void)argv;
    if (argc != 1) {
        fprintf(stderr, "usage: RFENC_KEY=<12 hex digits> pendrel_issue\n");
        return 1;
    }
    if (!key_from_environment(key_hex)) {
        return 1;
    }

    reader = rf_init(0, 0); /* both arguments are ignored: the encoder is found on USB */
    if (reader == 0) {
        fprintf(stderr,
                "pendrel_issue: no USB encoder (none plugged in, no access to it, or no D2XX "
                "driver: see docs/linux-usb-access.md)\n");
        return 2;
    }

    do {
        if (!succeeded("rf_card", rf_card(reader, 0, &serial))) {
            break;
        }
        /* pendrel puts the first byte the card sent in the least significant place. */
        printf("card %02X%02X%02X%02X\n", (unsigned)(serial & 0xFF),
               (unsigned)((serial >> 8) & 0xFF), (unsigned)((serial >> 16) & 0xFF),
               (unsigned)(serial >> 24));
        if (!succeeded("rf_load_key_hex", rf_load_key_hex(reader, KEY_A, SECTOR, key_hex)) ||
            !succeeded("rf_authentication", rf_authentication(reader, KEY_A, SECTOR)) ||
            !succeeded("rf_write", rf_write(reader, BLOCK, record))) {
            break;
        }
        printf("wrote block %d\n", BLOCK);
        if (!succeeded("rf_read", rf_read(reader, BLOCK, read_back))) {
            break;
        }
        if (memcmp(read_back, record, sizeof record) != 0) {
            fprintf(stderr, "pendrel_issue: block %d reads back differently\n", BLOCK);
            break;
        }
        printf("read back block %d: the same\n", BLOCK);
        if (!succeeded("rf_halt", rf_halt(reader))) {
            break;
        }
        status = 0;
    } while (0);

    rf_exit(reader);
    memset(key_hex, 0, sizeof key_hex);
    if (status == 0) {
        printf("card issued\n");
    }
    return status;
}
