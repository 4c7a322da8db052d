// SPDX-License-Identifier: MIT
/* corvex: host interface of the serial card encoder library.
 *
 * The encoder sits on a COM port (COM1 to COM10, 57600 baud, 8 data bits, even parity). A host
 * opens the link with rf_init, calls the operations below and closes the link with rf_exit. The
 * library drives one encoder at a time: the link is library-wide, and every operation uses it
 * whatever ReaderHandle it is given. Calls are synchronous. Calls from several threads are safe:
 * each one holds a library-wide lock for its whole exchange, so they run one after another.
 *
 * Before each command the library throws away bytes already waiting on the line. After a failed
 * exchange the next one first waits for the line to fall quiet and then makes sure no further
 * reply follows the one it reads (about 120 ms each way, only after a failure), so a reply that
 * arrives late is never taken for a later command's.
 *
 * Results (signed 32-bit):
 *   CORVEX_OK (0)              done
 *   CORVEX_LINK_CLOSED (10)    rf_init has not opened the link (tested before anything else)
 *   CORVEX_BAD_BUFFER (-2)     a buffer argument failed its test (see each function); also a null
 *                              pointer. Nothing was sent.
 *   CORVEX_FAILED (-1)         the exchange failed or the encoder refused
 *   CORVEX_ALREADY_OPEN (-3)   rf_init while the link is open
 *
 * A byte argument uses only its low 8 bits. Output buffers are the caller's and are written only
 * on success (result 0). Hex text produced by the library is upper case.
 *
 * Usable from C and C++. Every function uses __stdcall on 32-bit Windows.
 */
#ifndef CORVEX_H
#define CORVEX_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define CORVEX_CALL __stdcall
#else
#define CORVEX_CALL
#endif

/* Exports are named in the library's export list; on non-Windows builds of the library itself
 * they also get default visibility. */
#if defined(CORVEX_BUILDING_LIBRARY) && !defined(_WIN32)
#define CORVEX_API __attribute__((visibility("default")))
#else
#define CORVEX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The port handle returned by rf_init. Pointer-sized (32 bits on i686). The library never reads
 * the value a host passes back. */
typedef intptr_t ReaderHandle;

#define CORVEX_OK 0
#define CORVEX_FAILED (-1)
#define CORVEX_BAD_BUFFER (-2)
#define CORVEX_ALREADY_OPEN (-3)
#define CORVEX_LINK_CLOSED 10

#define CORVEX_BLOCK_SIZE 16           /* bytes of one card block */
#define CORVEX_READ_BUFFER_SIZE 17     /* rf_read output: 16 bytes and a zero byte */
#define CORVEX_BLOCK_HEX_SIZE 32       /* characters of one block as hex text */
#define CORVEX_READ_HEX_BUFFER_SIZE 34 /* rf_read_hex output: 32 characters and two zero bytes */
#define CORVEX_KEY_SIZE 6              /* bytes of one sector key */
#define CORVEX_KEY_HEX_SIZE 12         /* characters of one key as hex text */
#define CORVEX_CLOCK_SIZE 6            /* bytes of a clock setting */
#define CORVEX_CLOCK_HEX_SIZE 12       /* characters of a clock setting as hex text */
#define CORVEX_STATUS_BUFFER_SIZE 11   /* status text: 10 characters and a zero byte */
#define CORVEX_SELECT_ANSWER 8         /* what rf_select stores */

/* ---- Link ---- */

/* Opens COM(portIndex + 1) for portIndex 0 to 9 at 57600 baud (`baud` is ignored). Returns the
 * port handle; 0 when the port cannot be opened or configured (any other index, a missing or busy
 * port); CORVEX_ALREADY_OPEN when the link is already open (it is left as it is). */
CORVEX_API ReaderHandle CORVEX_CALL rf_init(int32_t portIndex, int32_t baud);

/* Closes the link (nothing happens when it is closed). Always returns 0. */
CORVEX_API int32_t CORVEX_CALL rf_exit(ReaderHandle reader);

/* ---- Card operations ----
 * The sector byte sent by the key and authentication calls is (sector & 0x0F) << 4 | (mode & 0x0F);
 * sectors from 16 up wrap onto 0 to 15. */

/* Detects the card in the field. Stores its 4-byte serial number (first byte received most
 * significant) into *serial. `mode` is ignored. 0, or -1 (no card, or failure). */
CORVEX_API int32_t CORVEX_CALL rf_card(ReaderHandle reader, unsigned char mode, uint32_t* serial);
/* The same as rf_card. */
CORVEX_API int32_t CORVEX_CALL rf_request(ReaderHandle reader, unsigned char mode,
                                          uint32_t* serial);

/* Loads a 6-byte key (CORVEX_KEY_SIZE raw bytes) for a sector into the encoder. A key with a zero
 * byte gives -2 (load such a key with rf_load_key_hex). */
CORVEX_API int32_t CORVEX_CALL rf_load_key(ReaderHandle reader, unsigned char mode,
                                           unsigned char sector, const unsigned char* key);
/* As rf_load_key, the key given as CORVEX_KEY_HEX_SIZE hex characters (further characters are not
 * read; a text that ends earlier gives -2). Digits and upper-case A-F give their usual values. No
 * character is rejected: a character c counts as c - 0x37 from 'A' (0x41) up, c - 0x30 from '0' to
 * '@' (0x30 to 0x40), and c itself below '0'. Each byte is (high << 4) | low with the low value
 * taken whole, so a lower-case a-f (0x2A-0x2F) as the low character also sets bit 5: "1a" gives
 * 0x3A, "ba" gives 0xBA. */
CORVEX_API int32_t CORVEX_CALL rf_load_key_hex(ReaderHandle reader, unsigned char mode,
                                               unsigned char sector, const char* keyHex);

/* Authenticates a sector with the key loaded for it. 0 or -1. */
CORVEX_API int32_t CORVEX_CALL rf_authentication(ReaderHandle reader, unsigned char mode,
                                                 unsigned char sector);

/* Reads a block. `blockData` holds at least CORVEX_READ_BUFFER_SIZE bytes, and its first 16 bytes
 * must all be non-zero on entry (else -2). On success bytes 0-15 receive the block and byte 16 a
 * zero. */
CORVEX_API int32_t CORVEX_CALL rf_read(ReaderHandle reader, unsigned char block,
                                       unsigned char* blockData);
/* Reads a block as text. `blockHex` holds at least CORVEX_READ_HEX_BUFFER_SIZE bytes, and its
 * first 16 bytes must all be non-zero on entry (else -2). On success it receives 32 upper-case hex
 * characters followed by two zero bytes. */
CORVEX_API int32_t CORVEX_CALL rf_read_hex(ReaderHandle reader, unsigned char block,
                                           char* blockHex);

/* Writes 16 raw bytes to a block. A block with a zero byte gives -2 (write it with
 * rf_write_hex). */
CORVEX_API int32_t CORVEX_CALL rf_write(ReaderHandle reader, unsigned char block,
                                        const unsigned char* blockData);
/* Writes a block given as CORVEX_BLOCK_HEX_SIZE hex characters (a text that ends earlier gives
 * -2). Upper- and lower-case hex digits both work; any other character gives the low four bits
 * of its code. */
CORVEX_API int32_t CORVEX_CALL rf_write_hex(ReaderHandle reader, unsigned char block,
                                            const char* blockHex);

/* Halts the card. 0 or -1. */
CORVEX_API int32_t CORVEX_CALL rf_halt(ReaderHandle reader);

/* Forwarders: rf_read, rf_read_hex, rf_write, rf_write_hex on (reader, block & 0xFF, data); the
 * other arguments are ignored. */
CORVEX_API int32_t CORVEX_CALL rf_HL_read(ReaderHandle reader, int32_t unused1, uint32_t block,
                                          int32_t unused2, unsigned char* blockData,
                                          int32_t unused3);
CORVEX_API int32_t CORVEX_CALL rf_HL_readhex(ReaderHandle reader, int32_t unused1, uint32_t block,
                                             int32_t unused2, char* blockHex, int32_t unused3);
CORVEX_API int32_t CORVEX_CALL rf_HL_write(ReaderHandle reader, int32_t unused1, uint32_t block,
                                           int32_t unused2, const unsigned char* blockData);
CORVEX_API int32_t CORVEX_CALL rf_HL_writehex(ReaderHandle reader, int32_t unused1, uint32_t block,
                                              int32_t unused2, const char* blockHex);

/* Stores CORVEX_SELECT_ANSWER into *selectAnswer and returns 0, whether or not the link is open;
 * nothing is sent. -2 for a null pointer. */
CORVEX_API int32_t CORVEX_CALL rf_select(ReaderHandle reader, int32_t unused,
                                         unsigned char* selectAnswer);

/* ---- Device operations ---- */

/* Sounds the encoder's buzzer (`unused` has no effect). 0 as soon as the command is written. */
CORVEX_API int32_t CORVEX_CALL rf_beep(ReaderHandle reader, int32_t unused);

/* Sets the encoder's clock from CORVEX_CLOCK_SIZE bytes, sent unchanged (the library's own clock
 * bytes are year, month, day, weekday 0-6 from Sunday, hour, minute, each as two decimal digits
 * in one byte). 0 as soon as the command is written. */
CORVEX_API int32_t CORVEX_CALL rf_settime(ReaderHandle reader, const unsigned char* clockBytes);
/* As rf_settime, the bytes given as CORVEX_CLOCK_HEX_SIZE characters (converted as for
 * rf_load_key_hex; a text that ends earlier gives -2). Waits for and discards a short answer. */
CORVEX_API int32_t CORVEX_CALL rf_settimehex(ReaderHandle reader, const char* clockHex);

/* Sets the encoder's clock to the PC's local time, then reads its five status bytes. On success
 * `statusText` (at least CORVEX_STATUS_BUFFER_SIZE bytes) receives two characters per byte,
 * 0x30 | nibble, high nibble first (nibbles 10-15 give ':' to '?'), and a zero byte. The first
 * five bytes of `statusText` must be non-zero on entry (else -2). */
CORVEX_API int32_t CORVEX_CALL rf_get_status(ReaderHandle reader, char* statusText);
/* As rf_get_status, without the test of the buffer's content. */
CORVEX_API int32_t CORVEX_CALL GetDevVersion(char* statusText);

/* Accepted for compatibility; always 0. */
CORVEX_API int32_t CORVEX_CALL rf_comm_check(ReaderHandle reader, int32_t unused);
CORVEX_API int32_t CORVEX_CALL set_host_check(int32_t unused);

#ifdef __cplusplus
}
#endif

#endif /* CORVEX_H */
