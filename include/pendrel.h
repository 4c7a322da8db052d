// SPDX-License-Identifier: MIT
/* pendrel: host interface of the USB card encoder library.
 *
 * A host opens the encoder with rf_init, passes the returned handle to every call and closes it
 * with rf_exit. Every call is synchronous and returns a 32-bit result. The handle belongs to the
 * host. Calls from several threads are safe: the exchanges on one USB handle, and those on one
 * COM port, take turns under a lock.
 *
 * Before each request the library throws away bytes already waiting in the driver's receive
 * queue. A reply that is followed by further bytes is not trusted (PENDREL_READ_FAILED). After a
 * failed exchange the next one on that handle first waits for the line to fall quiet and then
 * makes sure no further reply follows the one it reads (about 100 ms each way, only after a
 * failure), so a reply that arrives late is never taken for a later request's.
 *
 * Results of the card commands:
 *   PENDREL_OK (0)           done
 *   PENDREL_NOT_DONE (1)     refused by the encoder, bad reply check, bad input, or (for the
 *                            commands that do not pass the exchange failure on) a failed exchange
 *   PENDREL_WRITE_FAILED (3) the request could not be written   (rf_loadkey_hex, rf_load_key_hex,
 *   PENDREL_READ_FAILED (4)  the reply failed or came back short  rf_card, rf_read, rf_read_hex)
 *
 * A byte argument uses only its low 8 bits. Buffers are the caller's; each one is written only as
 * the function's comment says. A card command given a null pointer returns PENDREL_NOT_DONE and
 * sends nothing.
 *
 * Usable from C and C++. Every function uses __stdcall on 32-bit Windows.
 */
#ifndef PENDREL_H
#define PENDREL_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define PENDREL_CALL __stdcall
#else
#define PENDREL_CALL
#endif

/* Exports are named in the library's export list; on non-Windows builds of the library itself
 * they also get default visibility. */
#if defined(PENDREL_BUILDING_LIBRARY) && !defined(_WIN32)
#define PENDREL_API __attribute__((visibility("default")))
#else
#define PENDREL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The D2XX device handle of the open encoder; 0 means none. Pointer-sized (32 bits on i686). */
typedef intptr_t ReaderHandle;

#define PENDREL_OK 0
#define PENDREL_NOT_DONE 1
#define PENDREL_WRITE_FAILED 3
#define PENDREL_READ_FAILED 4

#define PENDREL_BLOCK_SIZE 16     /* bytes of one card block */
#define PENDREL_BLOCK_HEX_SIZE 32 /* characters of one block as hex text (no terminator) */
#define PENDREL_KEY_HEX_SIZE 12   /* characters of one 6-byte key as hex text */

/* ---- Link ---- */

/* Opens the first USB device whose serial-number string contains "Q9" and that takes 57600 baud,
 * 8 data bits, 1 stop bit, space parity. Both arguments are ignored. Returns its handle, or 0. */
PENDREL_API ReaderHandle PENDREL_CALL rf_init(int32_t portIndex, int32_t baud);

/* Closes the handle. Always returns 0. */
PENDREL_API int32_t PENDREL_CALL rf_exit(ReaderHandle reader);

/* ---- Card commands ----
 * Hex text input: two characters per byte, high nibble first; a-f equal A-F; other characters are
 * not rejected and give (code - 0x30) below 'A', else (code - 0x37), mod 256. Hex text output is
 * upper case. */

/* Loads a 6-byte key given as PENDREL_KEY_HEX_SIZE hex characters (further characters ignored;
 * a shorter text gives 1 and sends nothing). Results 0, 1, 3, 4. */
PENDREL_API int32_t PENDREL_CALL rf_loadkey_hex(ReaderHandle reader, uint8_t selector1,
                                                uint8_t selector2, const char* keyHex);
PENDREL_API int32_t PENDREL_CALL rf_load_key_hex(ReaderHandle reader, uint8_t selector1,
                                                 uint8_t selector2, const char* keyHex);

/* Detects a card and writes its serial (first received byte least significant) whenever the
 * exchange succeeded, even when the reply check fails (result 1). Results 0, 1, 3, 4. */
PENDREL_API int32_t PENDREL_CALL rf_card(ReaderHandle reader, uint8_t mode, uint32_t* serial);

/* Authenticates with the loaded key. Results 0, 1. */
PENDREL_API int32_t PENDREL_CALL rf_authentication(ReaderHandle reader, uint8_t selector1,
                                                   uint8_t selector2);

/* Reads a block into PENDREL_BLOCK_SIZE bytes; the buffer is written only on result 0.
 * Results 0, 1, 3, 4. */
PENDREL_API int32_t PENDREL_CALL rf_read(ReaderHandle reader, uint8_t block, uint8_t* data);

/* Reads a block as exactly PENDREL_BLOCK_HEX_SIZE upper-case hex characters, with no terminating
 * NUL; written only on result 0. Results 0, 1, 3, 4. */
PENDREL_API int32_t PENDREL_CALL rf_read_hex(ReaderHandle reader, uint8_t block, char* hex);

/* Writes PENDREL_BLOCK_SIZE bytes to a block. Results 0, 1. */
PENDREL_API int32_t PENDREL_CALL rf_write(ReaderHandle reader, uint8_t block, const uint8_t* data);

/* Writes a block given as hex text; the first PENDREL_BLOCK_HEX_SIZE characters are used, a
 * shorter text gives 1 and sends nothing. Results 0, 1. */
PENDREL_API int32_t PENDREL_CALL rf_write_hex(ReaderHandle reader, uint8_t block, const char* hex);

/* Sounds the buzzer. Results 0, 1. */
PENDREL_API int32_t PENDREL_CALL rf_beep(ReaderHandle reader, uint8_t beep);

/* Halts the card. Results 0, 1. */
PENDREL_API int32_t PENDREL_CALL rf_halt(ReaderHandle reader);

/* Shows a number on the encoder's eight-digit display (7 digits, the last two after the point).
 * The third argument is not read. Results 0, 1. */
PENDREL_API int32_t PENDREL_CALL rf_disp8(ReaderHandle reader, int32_t number, int32_t unused);

/* Requests a card; writes the 16-bit answer on every return (meaningful on 0). Results 0, 1. */
PENDREL_API int32_t PENDREL_CALL rf_request(ReaderHandle reader, uint8_t mode, uint32_t* answer);

/* Anticollision; writes the serial on every return (meaningful on 0). Results 0, 1. */
PENDREL_API int32_t PENDREL_CALL rf_anticoll(ReaderHandle reader, uint8_t parameter,
                                             uint32_t* serial);

/* Selects the card with this serial; writes one reply byte on every return (meaningful on 0).
 * Results 0, 1. */
PENDREL_API int32_t PENDREL_CALL rf_select(ReaderHandle reader, uint32_t serial, uint8_t* size);

/* ---- Functions without device behaviour: they read no argument and return 0 ---- */

PENDREL_API int32_t PENDREL_CALL lib_ver(int32_t a1);
PENDREL_API int32_t PENDREL_CALL set_host_check(int32_t a1);
PENDREL_API int32_t PENDREL_CALL set_host_485(int32_t a1);

PENDREL_API int32_t PENDREL_CALL rf_comm_check(ReaderHandle reader, int32_t a2);
PENDREL_API int32_t PENDREL_CALL rf_ctl_mode(ReaderHandle reader, int32_t a2);
PENDREL_API int32_t PENDREL_CALL rf_disp_mode(ReaderHandle reader, int32_t a2);
PENDREL_API int32_t PENDREL_CALL rf_get_status(ReaderHandle reader, int32_t a2);
PENDREL_API int32_t PENDREL_CALL rf_gettimehex(ReaderHandle reader, int32_t a2);
PENDREL_API int32_t PENDREL_CALL rf_reset(ReaderHandle reader, int32_t a2);
PENDREL_API int32_t PENDREL_CALL rf_restore(ReaderHandle reader, int32_t a2);
PENDREL_API int32_t PENDREL_CALL rf_setbright(ReaderHandle reader, int32_t a2);
PENDREL_API int32_t PENDREL_CALL rf_settimehex(ReaderHandle reader, int32_t a2);
PENDREL_API int32_t PENDREL_CALL rf_transfer(ReaderHandle reader, int32_t a2);

PENDREL_API int32_t PENDREL_CALL rf_decrement(ReaderHandle reader, int32_t a2, int32_t a3);
PENDREL_API int32_t PENDREL_CALL rf_increment(ReaderHandle reader, int32_t a2, int32_t a3);
PENDREL_API int32_t PENDREL_CALL rf_initval(ReaderHandle reader, int32_t a2, int32_t a3);
PENDREL_API int32_t PENDREL_CALL rf_readval(ReaderHandle reader, int32_t a2, int32_t a3);
PENDREL_API int32_t PENDREL_CALL rf_srd_snr(ReaderHandle reader, int32_t a2, int32_t a3);

PENDREL_API int32_t PENDREL_CALL rf_decrypt(ReaderHandle reader, int32_t a2, int32_t a3,
                                            int32_t a4);
PENDREL_API int32_t PENDREL_CALL rf_encrypt(ReaderHandle reader, int32_t a2, int32_t a3,
                                            int32_t a4);
PENDREL_API int32_t PENDREL_CALL rf_srd_eeprom(ReaderHandle reader, int32_t a2, int32_t a3,
                                               int32_t a4);
PENDREL_API int32_t PENDREL_CALL rf_swr_eeprom(ReaderHandle reader, int32_t a2, int32_t a3,
                                               int32_t a4);

PENDREL_API int32_t PENDREL_CALL rf_HL_initval(ReaderHandle reader, int32_t a2, int32_t a3,
                                               int32_t a4, int32_t a5);
PENDREL_API int32_t PENDREL_CALL rf_HL_read(ReaderHandle reader, int32_t a2, int32_t a3, int32_t a4,
                                            int32_t a5);
PENDREL_API int32_t PENDREL_CALL rf_HL_readhex(ReaderHandle reader, int32_t a2, int32_t a3,
                                               int32_t a4, int32_t a5);
PENDREL_API int32_t PENDREL_CALL rf_HL_write(ReaderHandle reader, int32_t a2, int32_t a3,
                                             int32_t a4, int32_t a5);
PENDREL_API int32_t PENDREL_CALL rf_HL_writehex(ReaderHandle reader, int32_t a2, int32_t a3,
                                                int32_t a4, int32_t a5);

PENDREL_API int32_t PENDREL_CALL rf_HL_decrement(ReaderHandle reader, int32_t a2, int32_t a3,
                                                 int32_t a4, int32_t a5, int32_t a6, int32_t a7);
PENDREL_API int32_t PENDREL_CALL rf_HL_increment(ReaderHandle reader, int32_t a2, int32_t a3,
                                                 int32_t a4, int32_t a5, int32_t a6, int32_t a7);

PENDREL_API int32_t PENDREL_CALL rf_changeb3(ReaderHandle reader, int32_t a2, int32_t a3,
                                             int32_t a4, int32_t a5, int32_t a6, int32_t a7,
                                             int32_t a8, int32_t a9);

/* ---- COM-port device (9600 baud, space parity) ----
 * getdata and senddata return 0 done; 2 a frame could not be sent, a length was negative, or a
 * buffer pointer was null (nothing is then stored or sent); 3 an awaited byte did not arrive, or
 * (senddata) the data block could not be written in full; 4 the reply's checksum or the
 * acknowledgement was wrong. Bytes already waiting on the port are thrown away before each
 * exchange. */

/* Opens COM1 to COM6 (portIndex 0 to 5, low 16 bits; any other value COM1); the second argument
 * is ignored. Returns the port handle, which the caller closes, or all bits set on failure. */
PENDREL_API intptr_t PENDREL_CALL initC(int32_t portIndex, int32_t unused);

/* Sends `requestLength` bytes of `request` plus their checksum (stored at request[requestLength]),
 * then receives `replyLength` data bytes plus checksum into `reply` (replyLength + 1 bytes) and
 * acknowledges them. The first request byte goes through `firstByteHandle`, everything else
 * through `portHandle`. */
PENDREL_API int32_t PENDREL_CALL getdata(int32_t requestLength, uint8_t* request,
                                         int32_t replyLength, uint8_t* reply,
                                         intptr_t firstByteHandle, intptr_t portHandle);

/* Sends a header frame (checksum stored at header[headerLength]) and a data-block frame
 * (checksum stored behind the block, 10 data bytes when header[1] is 0xC5), then waits for the
 * device's acknowledgement, which lands in data[0..1]. The handles are used as by getdata. */
PENDREL_API int32_t PENDREL_CALL senddata(int32_t headerLength, uint8_t* header, int32_t dataLength,
                                          uint8_t* data, intptr_t firstByteHandle,
                                          intptr_t portHandle);

/* ---- Lock codes ---- */

/* Converts three BCD bytes (cardLock) or three plain bytes (fakaKeyLock) into three lock bytes.
 * The first argument is ignored. Returns 0 (lockBytes written) or 1 (refused, or a null pointer;
 * nothing written). */
PENDREL_API int32_t PENDREL_CALL cardLock(int32_t unused, const uint8_t* source,
                                          uint8_t* lockBytes);
PENDREL_API int32_t PENDREL_CALL fakaKeyLock(int32_t unused, const uint8_t* source,
                                             uint8_t* lockBytes);

#ifdef __cplusplus
}
#endif

#endif /* PENDREL_H */
