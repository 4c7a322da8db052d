/* SPDX-License-Identifier: MIT */
/* Issues a card on the encoder chosen when the program runs. Both libraries export the same
 * rf_ names, so a host that supports both cannot link both: it loads the one it needs by name
 * (dynamic_library.h: dlopen on Linux, LoadLibraryEx on Windows), looks up the functions it
 * calls and runs the same issuing steps on either: detect the card, load the sector key,
 * authenticate, write a block, read it back, halt, close.
 *
 *   RFENC_KEY=<12 hex digits> choose_encoder corvex [PORT]    serial encoder on COM PORT (1-10)
 *   RFENC_KEY=<12 hex digits> choose_encoder pendrel          USB encoder
 *
 * The key comes from the environment, not the command line, where other users could read it.
 * Exit status: 0 issued, 1 bad usage or key, 2 the library cannot be loaded or finds no
 * encoder, 3 a call failed.
 *
 * Build:  cc choose_encoder.c -ldl -o choose_encoder                 (Linux; no rfenc to link)
 *         x86_64-w64-mingw32-gcc choose_encoder.c -o choose_encoder.exe             (Windows)
 */
#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dynamic_library.h"

/* The functions as both headers declare them; __stdcall on 32-bit Windows, as the DLLs have it. */
#if defined(_WIN32) && !defined(_WIN64)
#define RF_CALL __stdcall
#else
#define RF_CALL
#endif
typedef intptr_t ReaderHandle;
typedef ReaderHandle(RF_CALL* InitFunction)(int32_t portIndex, int32_t baud);
typedef int32_t(RF_CALL* HandleFunction)(ReaderHandle reader); /* rf_exit, rf_halt */
typedef int32_t(RF_CALL* CardFunction)(ReaderHandle reader, unsigned char mode, uint32_t* serial);
typedef int32_t(RF_CALL* LoadKeyHexFunction)(ReaderHandle reader, unsigned char mode,
                                             unsigned char sector, const char* keyHex);
typedef int32_t(RF_CALL* AuthenticateFunction)(ReaderHandle reader, unsigned char mode,
                                               unsigned char sector);
typedef int32_t(RF_CALL* ReadFunction)(ReaderHandle reader, unsigned char block,
                                       unsigned char* data);
typedef int32_t(RF_CALL* WriteHexFunction)(ReaderHandle reader, unsigned char block,
                                           const char* hex);

#define SECTOR 1
#define BLOCK 4 /* the first block of sector 1 */
#define KEY_A 0
#define BLOCK_SIZE 16
#define KEY_HEX_SIZE 12
/* corvex's rf_read wants 17 bytes whose first 16 are non-zero on entry; pendrel's writes 16. */
#define READ_BUFFER_SIZE 17

struct Meaning {
    int32_t result;
    const char* text;
};

/* What differs between the two libraries. */
struct Library {
    const char* name;
    const char* file;
    int serial_first_byte_high; /* corvex: the card's first byte is the most significant */
    const struct Meaning* meanings;
};

static const struct Meaning corvex_meanings[] = {
    {0, "done"},
    {-1, "the exchange failed or the encoder refused (no card, wrong key, no reply)"},
    {-2, "a buffer failed the library's check; nothing was sent"},
    {-3, "the link is already open"},
    {10, "the link is not open"},
    {0, NULL}};
static const struct Meaning pendrel_meanings[] = {
    {0, "done"},
    {1, "not done: refused by the encoder (no card, wrong key), a bad reply check or bad input"},
    {3, "the request could not be written to the USB encoder"},
    {4, "the encoder's reply failed or came back short"},
    {0, NULL}};
static const struct Library libraries[] = {
    {"corvex", DYNAMIC_LIBRARY_FILE("corvex"), 1, corvex_meanings},
    {"pendrel", DYNAMIC_LIBRARY_FILE("pendrel"), 0, pendrel_meanings}};

/* The functions the issuing steps call, looked up in the loaded library. */
struct Calls {
    InitFunction init;
    HandleFunction exit_link;
    CardFunction card;
    LoadKeyHexFunction load_key_hex;
    AuthenticateFunction authenticate;
    ReadFunction read;
    WriteHexFunction write_hex;
    HandleFunction halt;
};

static const struct Library* chosen;

static int succeeded(const char* call, int32_t result) {
    const struct Meaning* meaning = chosen->meanings;
    if (result == 0) {
        return 1;
    }
    while (meaning->text != NULL && meaning->result != result) {
        ++meaning;
    }
    fprintf(stderr, "choose_encoder: %s %s returned %d: %s\n", chosen->name, call, (int)result,
            meaning->text != NULL ? meaning->text : "not a result code of this library");
    return 0;
}

/* 1 when every function is there. */
static int look_up(DynamicLibrary library, struct Calls* calls) {
    static const char* const names[] = {
        "rf_init",           "rf_exit", "rf_card",      "rf_load_key_hex",
        "rf_authentication", "rf_read", "rf_write_hex", "rf_halt"};
    DynamicFunction found[sizeof names / sizeof names[0]];
    size_t i;
    for (i = 0; i < sizeof names / sizeof names[0]; ++i) {
        found[i] = dynamic_library_function(library, names[i]);
        if (found[i] == NULL) {
            fprintf(stderr, "choose_encoder: %s has no %s\n", chosen->file, names[i]);
            return 0;
        }
    }
    calls->init = (InitFunction)found[0];
    calls->exit_link = (HandleFunction)found[1];
    calls->card = (CardFunction)found[2];
    calls->load_key_hex = (LoadKeyHexFunction)found[3];
    calls->authenticate = (AuthenticateFunction)found[4];
    calls->read = (ReadFunction)found[5];
    calls->write_hex = (WriteHexFunction)found[6];
    calls->halt = (HandleFunction)found[7];
    return 1;
}

/* Upper-case hex digits and a terminating zero: both libraries read them as written. */
static void to_hex(const unsigned char* bytes, size_t count, char* hex) {
    static const char digits[] = "0123456789ABCDEF";
    size_t i;
    for (i = 0; i < count; ++i) {
        hex[2 * i] = digits[bytes[i] >> 4];
        hex[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    hex[2 * count] = '\0';
}

static int key_from_environment(char hex[KEY_HEX_SIZE + 1]) {
    const char* text = getenv("RFENC_KEY");
    size_t i;
    if (text == NULL || strlen(text) != KEY_HEX_SIZE) {
        fprintf(stderr, "choose_encoder: set RFENC_KEY to the sector key, 12 hex digits\n");
        return 0;
    }
    for (i = 0; i < KEY_HEX_SIZE; ++i) {
        if (!isxdigit((unsigned char)text[i])) {
            fprintf(stderr, "choose_encoder: RFENC_KEY must be 12 hex digits\n");
            return 0;
        }
        hex[i] = (char)toupper((unsigned char)text[i]);
    }
    hex[KEY_HEX_SIZE] = '\0';
    return 1;
}

/* The issuing steps, the same for either library. */
static int issue(const struct Calls* calls, ReaderHandle reader, const char* key_hex) {
    static const unsigned char record[BLOCK_SIZE] = {
        'R', 'F', 'E', 'N', 'C', 0x00, 0x01, 0x02, 0x20, 0x26, 0x12, 0x16, 0x00, 0x00, 0xBE, 0xEF};
    char record_hex[2 * BLOCK_SIZE + 1];
    unsigned char read_back[READ_BUFFER_SIZE];
    uint32_t serial = 0;
    int i;

    if (!succeeded("rf_card", calls->card(reader, 0, &serial))) {
        return 0;
    }
    printf("card ");
    for (i = 0; i < 4; ++i) { /* in the order the card sent the bytes */
        int shift = chosen->serial_first_byte_high ? 24 - 8 * i : 8 * i;
        printf("%02X", (unsigned)((serial >> shift) & 0xFF));
    }
    printf("\n");
    if (!succeeded("rf_load_key_hex", calls->load_key_hex(reader, KEY_A, SECTOR, key_hex)) ||
        !succeeded("rf_authentication", calls->authenticate(reader, KEY_A, SECTOR))) {
        return 0;
    }
    /* The hex form writes any bytes (corvex's rf_write refuses a block with a zero byte). */
    to_hex(record, sizeof record, record_hex);
    if (!succeeded("rf_write_hex", calls->write_hex(reader, BLOCK, record_hex))) {
        return 0;
    }
    printf("wrote block %d\n", BLOCK);
    memset(read_back, 0xFF, sizeof read_back);
    if (!succeeded("rf_read", calls->read(reader, BLOCK, read_back))) {
        return 0;
    }
    if (memcmp(read_back, record, sizeof record) != 0) {
        fprintf(stderr, "choose_encoder: block %d reads back differently\n", BLOCK);
        return 0;
    }
    printf("read back block %d: the same\n", BLOCK);
    return succeeded("rf_halt", calls->halt(reader));
}

int main(int argc, char** argv) {
    char key_hex[KEY_HEX_SIZE + 1];
    struct Calls calls;
    DynamicLibrary library;
    ReaderHandle reader;
    int port = 1;
    int status = 3;
    size_t i;

    for (i = 0; argc >= 2 && i < sizeof libraries / sizeof libraries[0]; ++i) {
        if (strcmp(argv[1], libraries[i].name) == 0) {
            chosen = &libraries[i];
        }
    }
    if (chosen == NULL || argc > 3 ||
        (argc == 3 && (sscanf(argv[2], "%d", &port) != 1 || port < 1 || port > 10))) {
        fprintf(stderr, "usage: RFENC_KEY=<12 hex digits> choose_encoder corvex|pendrel [PORT]\n");
        return 1;
    }
    if (!key_from_environment(key_hex)) {
        return 1;
    }

    library = dynamic_library_open(chosen->file);
    if (library == NULL) {
        fprintf(stderr, "choose_encoder: cannot load %s: %s\n", chosen->file,
                dynamic_library_error());
        return 2;
    }
    printf("loaded %s\n", chosen->file);
    if (!look_up(library, &calls)) {
        dynamic_library_close(library);
        return 2;
    }

    /* corvex opens COM(port); pendrel ignores both arguments and finds its encoder on USB. */
    reader = calls.init(port - 1, 57600);
    if (reader == 0 || (strcmp(chosen->name, "corvex") == 0 && reader == -3)) {
        if (strcmp(chosen->name, "corvex") == 0) {
            fprintf(stderr, "choose_encoder: no corvex encoder on COM%d\n", port);
        } else {
            fprintf(stderr,
                    "choose_encoder: no pendrel encoder (none on USB, no access to it, "
                    "or no D2XX driver)\n");
        }
        dynamic_library_close(library);
        return 2;
    }
    if (issue(&calls, reader, key_hex)) {
        status = 0;
    }
    calls.exit_link(reader);
    memset(key_hex, 0, sizeof key_hex);
    dynamic_library_close(library);
    if (status == 0) {
        printf("card issued\n");
    }
    return status;
}
