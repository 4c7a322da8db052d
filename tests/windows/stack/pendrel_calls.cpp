// SPDX-License-Identifier: MIT
// Every pendrel.dll export, called without an open encoder: the emulated FTD2XX.dll next to the
// program lists no encoder (the test sets its device list), so rf_init opens nothing, and every
// card command gets handle 0 or a null pointer, which it refuses. initC asks for COM6, which the
// test prefix leads to a path where no port exists (see OpeningPort); getdata and
// senddata get lengths 0 and handle 0.
#include "include/pendrel.h"
#include "tests/windows/stack/probe.h"

namespace rfenc::stackcheck {

std::vector<ExportCall> PendrelCalls() {
    constexpr int32_t kCom6 = 5;
    constexpr int32_t kComSendFailed = 2;  // getdata/senddata: a frame could not be sent
    constexpr intptr_t kInitCFailed = -1;
    constexpr int32_t kLockConverted = 0;  // three zero bytes convert
    Scratch& scratch = SharedScratch();
    std::uint8_t* in = scratch.input.data();
    std::uint8_t* out = scratch.output.data();
    return {
        RFENC_STACK_CALL(senddata, kComSendFailed, 0, in, 0, out, 0, 0),
        RFENC_STACK_CALL(getdata, kComSendFailed, 0, in, 0, out, 0, 0),
        RFENC_STACK_CALL(cardLock, kLockConverted, 0, in, out),
        RFENC_STACK_CALL(fakaKeyLock, kLockConverted, 0, in, out),
        RFENC_STACK_CALL(rf_init, 0, 0, 0),
        RFENC_STACK_CALL(rf_load_key_hex, PENDREL_NOT_DONE, 0, 0, 0, nullptr),
        RFENC_STACK_CALL(rf_card, PENDREL_NOT_DONE, 0, 0, nullptr),
        RFENC_STACK_CALL(rf_authentication, PENDREL_NOT_DONE, 0, 0, 0),
        RFENC_STACK_CALL(rf_read_hex, PENDREL_NOT_DONE, 0, 0, nullptr),
        RFENC_STACK_CALL(rf_write_hex, PENDREL_NOT_DONE, 0, 0, nullptr),
        RFENC_STACK_CALL(rf_halt, PENDREL_NOT_DONE, 0),
        RFENC_STACK_CALL(rf_beep, PENDREL_NOT_DONE, 0, 0),
        RFENC_STACK_CALL(rf_exit, 0, 0),
        RFENC_STACK_CALL(rf_read, PENDREL_NOT_DONE, 0, 0, nullptr),
        RFENC_STACK_CALL(rf_write, PENDREL_NOT_DONE, 0, 0, nullptr),
        OpeningPort(RFENC_STACK_CALL(initC, kInitCFailed, kCom6, 0), "COM6"),
        RFENC_STACK_CALL(rf_readval, 0, 0, 0, 0),
        RFENC_STACK_CALL(rf_increment, 0, 0, 0, 0),
        RFENC_STACK_CALL(rf_decrement, 0, 0, 0, 0),
        RFENC_STACK_CALL(rf_restore, 0, 0, 0),
        RFENC_STACK_CALL(rf_transfer, 0, 0, 0),
        RFENC_STACK_CALL(rf_HL_increment, 0, 0, 0, 0, 0, 0, 0, 0),
        RFENC_STACK_CALL(rf_HL_decrement, 0, 0, 0, 0, 0, 0, 0, 0),
        RFENC_STACK_CALL(rf_HL_write, 0, 0, 0, 0, 0, 0),
        RFENC_STACK_CALL(rf_HL_read, 0, 0, 0, 0, 0, 0),
        RFENC_STACK_CALL(rf_HL_writehex, 0, 0, 0, 0, 0, 0),
        RFENC_STACK_CALL(rf_HL_readhex, 0, 0, 0, 0, 0, 0),
        RFENC_STACK_CALL(rf_HL_initval, 0, 0, 0, 0, 0, 0),
        RFENC_STACK_CALL(rf_reset, 0, 0, 0),
        RFENC_STACK_CALL(rf_get_status, 0, 0, 0),
        RFENC_STACK_CALL(rf_encrypt, 0, 0, 0, 0, 0),
        RFENC_STACK_CALL(rf_decrypt, 0, 0, 0, 0, 0),
        RFENC_STACK_CALL(lib_ver, 0, 0),
        RFENC_STACK_CALL(rf_srd_snr, 0, 0, 0, 0),
        RFENC_STACK_CALL(rf_srd_eeprom, 0, 0, 0, 0, 0),
        RFENC_STACK_CALL(rf_swr_eeprom, 0, 0, 0, 0, 0),
        RFENC_STACK_CALL(rf_changeb3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
        RFENC_STACK_CALL(rf_disp8, PENDREL_NOT_DONE, 0, 0, 0),
        RFENC_STACK_CALL(rf_gettimehex, 0, 0, 0),
        RFENC_STACK_CALL(rf_settimehex, 0, 0, 0),
        RFENC_STACK_CALL(rf_setbright, 0, 0, 0),
        RFENC_STACK_CALL(rf_ctl_mode, 0, 0, 0),
        RFENC_STACK_CALL(rf_disp_mode, 0, 0, 0),
        RFENC_STACK_CALL(rf_comm_check, 0, 0, 0),
        RFENC_STACK_CALL(set_host_check, 0, 0),
        RFENC_STACK_CALL(set_host_485, 0, 0),
        RFENC_STACK_CALL(rf_initval, 0, 0, 0, 0),
        RFENC_STACK_CALL(rf_request, PENDREL_NOT_DONE, 0, 0, nullptr),
        RFENC_STACK_CALL(rf_anticoll, PENDREL_NOT_DONE, 0, 0, nullptr),
        RFENC_STACK_CALL(rf_select, PENDREL_NOT_DONE, 0, 0, nullptr),
        RFENC_STACK_CALL(rf_loadkey_hex, PENDREL_NOT_DONE, 0, 0, 0, nullptr),
    };
}

}  // namespace rfenc::stackcheck
