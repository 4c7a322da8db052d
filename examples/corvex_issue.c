/* SPDX-License-Identifier: MIT */
/* Issues a card on the serial encoder (corvex): open the COM port, detect the card, load the
 * sector key, authenticate, write a block, read it back, close.
 *
 *   RFENC_KEY=<12 hex digits> corvex_issue [PORT]     PORT: COM port number 1-10 (default 1)
 *
 * The key comes from the environment, not the command line, where other users could read it.
 * Exit status: 0 issued, 1 bad usage or key, 2 no encoder on the port, 3 a call failed.
 *
 * Build against an installed rfenc:  cc corvex_issue.c $(pkg-config --cflags --libs corvex)
 */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "corvex.h"

#define SECTOR 1
#define BLOCK 4 /* the first block of sector 1 */
#define KEY_A 0 /* mode: authenticate with key A */

/* What a corvex result code means. */
static const char* corvex_meaning(int32_t result) {
    switch (result) {
        case CORVEX_OK:
            return "done";
        case CORVEX_FAILED:
            return "the exchange failed or the encoder refused (no card, wrong key, no reply)";
        case CORVEX_BAD_BUFFER:
            return "a buffer failed the library's check (a zero byte, a null pointer); "
                   "nothing was sent";
        case CORVEX_ALREADY_OPEN:
            return "the link is already open";
        case CORVEX_LINK_CLOSED:
            return "the link is not open";
        default:
            return "not a corvex result code";
    }
}

/* 1 when the call succeeded; otherwise says what failed and why, and gives 0. */
static int succeeded(const char* call, int32_t result) {
    if (result == CORVEX_OK) {
        return 1;
    }
    fprintf(stderr, "corvex_issue: %s returned %d: %s\n", call, (int)result,
            corvex_meaning(result));
    return 0;
}

/* The key as 12 upper-case hex digits. rf_load_key_hex reads upper-case digits exactly (a
 * lower-case letter would change the byte), and unlike rf_load_key it takes zero bytes. */
static int key_from_environment(char hex[CORVEX_KEY_HEX_SIZE + 1]) {
    const char* text = getenv("RFENC_KEY");
    size_t i;
    if (text == NULL || strlen(text) != CORVEX_KEY_HEX_SIZE) {
        fprintf(stderr, "corvex_issue: set RFENC_KEY to the sector key, 12 hex digits\n");
        return 0;
    }
    for (i = 0; i < CORVEX_KEY_HEX_SIZE; ++i) {
        if (!isxdigit((unsigned char)text[i])) {
            fprintf(stderr, "corvex_issue: RFENC_KEY must be 12 hex digits\n");
            return 0;
        }
        hex[i] = (char)toupper((unsigned char)text[i]);
    }
    hex[CORVEX_KEY_HEX_SIZE] = '\0';
    return 1;
}

static void to_hex(const unsigned char* bytes, size_t count, char* hex) {
    static const char digits[] = "0123456789ABCDEF";
    size_t i;
    for (i = 0; i < count; ++i) {
        hex[2 * i] = digits[bytes[i] >> 4];
        hex[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    hex[2 * count] = '\0';
}

int main(int argc, char** argv) {
    /* What the card gets: a record with zero bytes in it, as card data usually has. */
    static const unsigned char record[CORVEX_BLOCK_SIZE] = {
        'R', 'F', 'E', 'N', 'C', 0x00, 0x01, 0x02, 0x20, 0x26, 0x12, 0x16, 0x00, 0x00, 0xBE, 0xEF};
    char key_hex[CORVEX_KEY_HEX_SIZE + 1];
    char record_hex[CORVEX_BLOCK_HEX_SIZE + 1];
    unsigned char read_back[CORVEX_READ_BUFFER_SIZE];
    uint32_t serial = 0;
    int port = 1;
    int status = 3;
    ReaderHandle reader;

    if (argc > 2 || (argc == 2 && (sscanf(argv[1], "%d", &port) != 1 || port < 1 || port > 10))) {
        fprintf(stderr, "usage: RFENC_KEY=<12 hex digits> corvex_issue [PORT 1-10]\n");
        return 1;
    }
    if (!key_from_environment(key_hex)) {
        return 1;
    }

    reader = rf_init(port - 1, 57600);
    if (reader == 0 || reader == CORVEX_ALREADY_OPEN) {
        fprintf(stderr, "corvex_issue: no encoder on COM%d (%s)\n", port,
                reader == 0 ? "the port cannot be opened or configured" : "already open");
        return 2;
    }

    do {
        if (!succeeded("rf_card", rf_card(reader, 0, &serial))) {
            break;
        }
        /* corvex puts the first byte the card sent in the most significant place. */
        printf("card %08X\n", (unsigned)serial);
        if (!succeeded("rf_load_key_hex", rf_load_key_hex(reader, KEY_A, SECTOR, key_hex)) ||
            !succeeded("rf_authentication", rf_authentication(reader, KEY_A, SECTOR))) {
            break;
        }
        /* rf_write refuses a block with a zero byte (-2); the hex variant writes any bytes. */
        to_hex(record, sizeof record, record_hex);
        if (!succeeded("rf_write_hex", rf_write_hex(reader, BLOCK, record_hex))) {
            break;
        }
        printf("wrote block %d: %s\n", BLOCK, record_hex);
        /* rf_read checks that the buffer's first 16 bytes are non-zero before it reads (-2). */
        memset(read_back, 0xFF, sizeof read_back);
        if (!succeeded("rf_read", rf_read(reader, BLOCK, read_back))) {
            break;
        }
        if (memcmp(read_back, record, sizeof record) != 0) {
            to_hex(read_back, CORVEX_BLOCK_SIZE, record_hex);
            fprintf(stderr, "corvex_issue: block %d reads back as %s\n", BLOCK, record_hex);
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
