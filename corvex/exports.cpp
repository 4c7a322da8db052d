// SPDX-License-Identifier: MIT
// The C interface of the library: thin wrappers over the internal operations. Every export
// ignores the ReaderHandle it is given; the link is library-wide, and every export that uses it
// holds the link lock for its whole exchange, so calls from several threads take turns.
#define CORVEX_BUILDING_LIBRARY 1
#include "include/corvex.h"

#include "corvex/card_ops.h"
#include "corvex/device_ops.h"
#include "corvex/link.h"
#include "corvex/port_context.h"
#include "corvex/results.h"

namespace cx = rfenc::corvex;

namespace {

// Keeps the low byte of a 32-bit block number for the rf_HL_ exports, because the plain exports
// they forward to take an unsigned char. A number above 255 wraps instead of being refused: 260
// (0x104) selects block 4.
std::uint8_t LowByte(std::uint32_t value) {
    return static_cast<std::uint8_t>(value & 0xFFu);
}

}  // namespace

extern "C" {

// The result is 0 when the port cannot be opened or configured, -3 when the link is already open,
// and otherwise the port handle as an integer. Holding the lock across LinkInit keeps two threads
// from both finding the link closed and opening it twice.
CORVEX_API ReaderHandle CORVEX_CALL rf_init(int32_t portIndex, int32_t baud) {
    const auto lock = cx::LockLink();
    return cx::LinkInit(portIndex, baud);
}

// Reports kOk even when no link is open, since LinkExit then returns without doing anything. The
// lock makes it wait for an exchange running in another thread, so the port is not closed in the
// middle of it.
CORVEX_API int32_t CORVEX_CALL rf_exit(ReaderHandle /*reader*/) {
    const auto lock = cx::LockLink();
    cx::LinkExit();
    return cx::kOk;
}

CORVEX_API int32_t CORVEX_CALL rf_card(ReaderHandle /*reader*/, unsigned char /*mode*/,
                                       uint32_t* serial) {
    const auto lock = cx::LockLink();
    return cx::DetectCard(serial);
}

// Same operation as rf_card: the mode is ignored in both, and either one runs DetectCard on the
// same kind of output pointer.
CORVEX_API int32_t CORVEX_CALL rf_request(ReaderHandle /*reader*/, unsigned char /*mode*/,
                                          uint32_t* serial) {
    const auto lock = cx::LockLink();
    return cx::DetectCard(serial);
}

// There is no length parameter: the load-key command has room for one sector byte and exactly six
// key bytes.
CORVEX_API int32_t CORVEX_CALL rf_load_key(ReaderHandle /*reader*/, unsigned char mode,
                                           unsigned char sector, const unsigned char* key) {
    const auto lock = cx::LockLink();
    return cx::LoadKey(mode, sector, key);
}

CORVEX_API int32_t CORVEX_CALL rf_load_key_hex(ReaderHandle /*reader*/, unsigned char mode,
                                               unsigned char sector, const char* keyHex) {
    const auto lock = cx::LockLink();
    return cx::LoadKeyHex(mode, sector, keyHex);
}

// Takes no key, only the mode and the sector, so the key has to come from an earlier rf_load_key
// or rf_load_key_hex call.
CORVEX_API int32_t CORVEX_CALL rf_authentication(ReaderHandle /*reader*/, unsigned char mode,
                                                 unsigned char sector) {
    const auto lock = cx::LockLink();
    return cx::Authenticate(mode, sector);
}

CORVEX_API int32_t CORVEX_CALL rf_read(ReaderHandle /*reader*/, unsigned char block,
                                       unsigned char* blockData) {
    const auto lock = cx::LockLink();
    return cx::ReadBlock(block, blockData);
}

CORVEX_API int32_t CORVEX_CALL rf_read_hex(ReaderHandle /*reader*/, unsigned char block,
                                           char* blockHex) {
    const auto lock = cx::LockLink();
    return cx::ReadBlockHex(block, blockHex);
}

// The write-block command carries the block number and 16 data bytes, so there is no length
// argument and a partial block cannot be asked for.
CORVEX_API int32_t CORVEX_CALL rf_write(ReaderHandle /*reader*/, unsigned char block,
                                        const unsigned char* blockData) {
    const auto lock = cx::LockLink();
    return cx::WriteBlock(block, blockData);
}

CORVEX_API int32_t CORVEX_CALL rf_write_hex(ReaderHandle /*reader*/, unsigned char block,
                                            const char* blockHex) {
    const auto lock = cx::LockLink();
    return cx::WriteBlockHex(block, blockHex);
}

CORVEX_API int32_t CORVEX_CALL rf_halt(ReaderHandle /*reader*/) {
    const auto lock = cx::LockLink();
    return cx::HaltCard();
}

// Takes no lock itself because rf_read does. The three unused parameters have no effect on the
// call.
CORVEX_API int32_t CORVEX_CALL rf_HL_read(ReaderHandle reader, int32_t /*unused1*/, uint32_t block,
                                          int32_t /*unused2*/, unsigned char* blockData,
                                          int32_t /*unused3*/) {
    return rf_read(reader, LowByte(block), blockData);
}

CORVEX_API int32_t CORVEX_CALL rf_HL_readhex(ReaderHandle reader, int32_t /*unused1*/,
                                             uint32_t block, int32_t /*unused2*/, char* blockHex,
                                             int32_t /*unused3*/) {
    return rf_read_hex(reader, LowByte(block), blockHex);
}

CORVEX_API int32_t CORVEX_CALL rf_HL_write(ReaderHandle reader, int32_t /*unused1*/, uint32_t block,
                                           int32_t /*unused2*/, const unsigned char* blockData) {
    return rf_write(reader, LowByte(block), blockData);
}

// The lock is taken in rf_write_hex. The block number is cut to its low byte first, so 0x1FF
// writes block 255.
CORVEX_API int32_t CORVEX_CALL rf_HL_writehex(ReaderHandle reader, int32_t /*unused1*/,
                                              uint32_t block, int32_t /*unused2*/,
                                              const char* blockHex) {
    return rf_write_hex(reader, LowByte(block), blockHex);
}

CORVEX_API int32_t CORVEX_CALL rf_select(ReaderHandle /*reader*/, int32_t /*unused*/,
                                         unsigned char* selectAnswer) {
    return cx::SelectCard(selectAnswer);
}

CORVEX_API int32_t CORVEX_CALL rf_beep(ReaderHandle /*reader*/, int32_t /*unused*/) {
    const auto lock = cx::LockLink();
    return cx::Beep();
}

CORVEX_API int32_t CORVEX_CALL rf_settime(ReaderHandle /*reader*/,
                                          const unsigned char* clockBytes) {
    const auto lock = cx::LockLink();
    return cx::SetClock(clockBytes);
}

CORVEX_API int32_t CORVEX_CALL rf_settimehex(ReaderHandle /*reader*/, const char* clockHex) {
    const auto lock = cx::LockLink();
    return cx::SetClockHex(clockHex);
}

// Passes true for checkBuffer, which is the one difference from GetDevVersion; both run
// QueryStatus under the lock.
CORVEX_API int32_t CORVEX_CALL rf_get_status(ReaderHandle /*reader*/, char* statusText) {
    const auto lock = cx::LockLink();
    return cx::QueryStatus(statusText, true);
}

CORVEX_API int32_t CORVEX_CALL GetDevVersion(char* statusText) {
    const auto lock = cx::LockLink();
    return cx::QueryStatus(statusText, false);
}

// Answers kOk without the lock or any traffic, so it neither waits for a running exchange nor
// shows that an encoder is connected.
CORVEX_API int32_t CORVEX_CALL rf_comm_check(ReaderHandle /*reader*/, int32_t /*unused*/) {
    return cx::kOk;
}

CORVEX_API int32_t CORVEX_CALL set_host_check(int32_t /*unused*/) {
    return cx::kOk;
}

}  // extern "C"
