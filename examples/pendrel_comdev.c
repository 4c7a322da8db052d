/* SPDX-License-Identifier: MIT */
/* Talks to the COM-port device beside the USB encoder (pendrel's initC, getdata, senddata):
 * asks for its id, stores a 10-byte block under type C5, reads the block back and asks how many
 * messages it holds.
 *
 *   pendrel_comdev [PORT]      PORT: COM port number 1-6 (default 1)
 *
 * Exit status: 0 done, 1 bad usage, 2 the port cannot be opened, 3 an exchange failed.
 *
 * Build against an installed rfenc:  cc pendrel_comdev.c $(pkg-config --cflags --libs pendrel)
 */
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "pendrel.h"

#define INVALID_PORT ((intptr_t)-1)
#define HEADER 0xA0
#define BLOCK_TYPE 0xC5 /* a data block of this type is always 10 bytes */
#define BLOCK_LENGTH 10

/* What a result code of getdata and senddata means. */
static const char* comdev_meaning(int32_t result) {
    switch (result) {
        case 0:
            return "done";
        case 2:
            return "a frame could not be sent, or a length or buffer was invalid (nothing sent)";
        case 3:
            return "the device did not answer: an awaited byte did not arrive";
        case 4:
            return "the device's reply had a wrong checksum, or it did not acknowledge";
        default:
            return "not a result code of getdata or senddata";
    }
}

static int succeeded(const char* call, int32_t result) {
    if (result == 0) {
        return 1;
    }
    fprintf(stderr, "pendrel_comdev: %s returned %d: %s\n", call, (int)result,
            comdev_meaning(result));
    return 0;
}

/* Sends a one-byte request and receives `length` data bytes into reply (which holds length + 1:
 * the library stores the reply's checksum behind the data). */
static int32_t ask(intptr_t port, uint8_t what, uint8_t* reply, int32_t length) {
    uint8_t request[2] = {what, 0}; /* the library stores the request's checksum in byte 1 */
    return getdata(1, request, length, reply, port, port);
}

int main(int argc, char** argv) {
    static const uint8_t block[BLOCK_LENGTH] = {0x52, 0x4F, 0x4F, 0x4D, 0x00,
                                                0x12, 0x07, 0x00, 0x20, 0x26};
    uint8_t header[4] = {HEADER, BLOCK_TYPE, BLOCK_LENGTH, 0}; /* byte 3: the checksum */
    uint8_t sent[BLOCK_LENGTH + 1]; /* the block, its checksum; then the device's answer */
    uint8_t id[8 + 1];
    uint8_t stored[BLOCK_LENGTH + 1];
    uint8_t counter[4 + 1];
    int port_number = 1;
    int status = 3;
    intptr_t port;

    if (argc > 2 || (argc == 2 && (sscanf(argv[1], "%d", &port_number) != 1 || port_number < 1 ||
                                   port_number > 6))) {
        fprintf(stderr, "usage: pendrel_comdev [PORT 1-6]\n");
        return 1;
    }
    port = initC(port_number - 1, 0);
    if (port == INVALID_PORT) {
        fprintf(stderr, "pendrel_comdev: COM%d cannot be opened (missing, or in use)\n",
                port_number);
        return 2;
    }

    do {
        if (!succeeded("getdata (id)", ask(port, 0x01, id, 8))) {
            break;
        }
        printf("device id %.8s\n", (const char*)id);

        memcpy(sent, block, BLOCK_LENGTH);
        /* senddata overwrites sent[0..1] with the device's answer (02 4F). */
        if (!succeeded("senddata", senddata(3, header, BLOCK_LENGTH, sent, port, port))) {
            break;
        }
        printf("stored a %d-byte block under type %02X\n", BLOCK_LENGTH, BLOCK_TYPE);

        if (!succeeded("getdata (block)", ask(port, 0x03, stored, BLOCK_LENGTH))) {
            break;
        }
        if (memcmp(stored, block, BLOCK_LENGTH) != 0) {
            fprintf(stderr, "pendrel_comdev: the device holds a different block\n");
            break;
        }
        printf("read the block back: the same\n");

        if (!succeeded("getdata (counter)", ask(port, 0x02, counter, 4))) {
            break;
        }
        printf("messages stored: %lu\n", ((unsigned long)counter[0] << 24) |
                                             ((unsigned long)counter[1] << 16) |
                                             ((unsigned long)counter[2] << 8) | counter[3]);
        status = 0;
    } while (0);

#ifdef _WIN32
    CloseHandle((HANDLE)port); /* the port handle is the caller's to close */
#endif
    /* On Linux no export closes the port: it stays open until the program ends. */
    return status;
}
