// SPDX-License-Identifier: MIT
// Exports that hosts of the serial encoder library also call, without device behaviour here: each
// takes its arguments (their count is part of the export) and reports success.
#include "include/pendrel.h"

extern "C" {

// Neither a driver nor an encoder is consulted. The result is the PENDREL_OK code itself, so it
// says nothing about a version.
int32_t PENDREL_CALL lib_ver(int32_t) {
    return PENDREL_OK;
}
// The argument is dropped and nothing is stored, so no later call can depend on the value given
// here.
int32_t PENDREL_CALL set_host_check(int32_t) {
    return PENDREL_OK;
}
int32_t PENDREL_CALL set_host_485(int32_t) {
    return PENDREL_OK;
}

// The handle is neither examined nor locked, so 0 or the handle of a closed encoder gets
// PENDREL_OK as well.
int32_t PENDREL_CALL rf_comm_check(ReaderHandle, int32_t) {
    return PENDREL_OK;
}
int32_t PENDREL_CALL rf_ctl_mode(ReaderHandle, int32_t) {
    return PENDREL_OK;
}
int32_t PENDREL_CALL rf_disp_mode(ReaderHandle, int32_t) {
    return PENDREL_OK;
}
// No request goes out, so success here does not show that the encoder is connected or answering.
int32_t PENDREL_CALL rf_get_status(ReaderHandle, int32_t) {
    return PENDREL_OK;
}
// The second argument is a plain integer and nothing is written through it. Memory that a host
// refers to by it stays as it was.
int32_t PENDREL_CALL rf_gettimehex(ReaderHandle, int32_t) {
    return PENDREL_OK;
}
int32_t PENDREL_CALL rf_reset(ReaderHandle, int32_t) {
    return PENDREL_OK;
}
int32_t PENDREL_CALL rf_restore(ReaderHandle, int32_t) {
    return PENDREL_OK;
}
int32_t PENDREL_CALL rf_setbright(ReaderHandle, int32_t) {
    return PENDREL_OK;
}
int32_t PENDREL_CALL rf_settimehex(ReaderHandle, int32_t) {
    return PENDREL_OK;
}
// Success does not mean that anything on a card changed, because no USB transaction takes place.
int32_t PENDREL_CALL rf_transfer(ReaderHandle, int32_t) {
    return PENDREL_OK;
}

int32_t PENDREL_CALL rf_decrement(ReaderHandle, int32_t, int32_t) {
    return PENDREL_OK;
}
int32_t PENDREL_CALL rf_increment(ReaderHandle, int32_t, int32_t) {
    return PENDREL_OK;
}
int32_t PENDREL_CALL rf_initval(ReaderHandle, int32_t, int32_t) {
    return PENDREL_OK;
}
// No value is handed back; a host that looks for one finds its own storage unchanged.
int32_t PENDREL_CALL rf_readval(ReaderHandle, int32_t, int32_t) {
    return PENDREL_OK;
}
int32_t PENDREL_CALL rf_srd_snr(ReaderHandle, int32_t, int32_t) {
    return PENDREL_OK;
}

// No data is transformed, so a host must not take PENDREL_OK as a sign that an output was filled.
int32_t PENDREL_CALL rf_decrypt(ReaderHandle, int32_t, int32_t, int32_t) {
    return PENDREL_OK;
}
int32_t PENDREL_CALL rf_encrypt(ReaderHandle, int32_t, int32_t, int32_t) {
    return PENDREL_OK;
}
int32_t PENDREL_CALL rf_srd_eeprom(ReaderHandle, int32_t, int32_t, int32_t) {
    return PENDREL_OK;
}
int32_t PENDREL_CALL rf_swr_eeprom(ReaderHandle, int32_t, int32_t, int32_t) {
    return PENDREL_OK;
}

int32_t PENDREL_CALL rf_HL_initval(ReaderHandle, int32_t, int32_t, int32_t, int32_t) {
    return PENDREL_OK;
}
int32_t PENDREL_CALL rf_HL_read(ReaderHandle, int32_t, int32_t, int32_t, int32_t) {
    return PENDREL_OK;
}
int32_t PENDREL_CALL rf_HL_readhex(ReaderHandle, int32_t, int32_t, int32_t, int32_t) {
    return PENDREL_OK;
}
int32_t PENDREL_CALL rf_HL_write(ReaderHandle, int32_t, int32_t, int32_t, int32_t) {
    return PENDREL_OK;
}
int32_t PENDREL_CALL rf_HL_writehex(ReaderHandle, int32_t, int32_t, int32_t, int32_t) {
    return PENDREL_OK;
}

int32_t PENDREL_CALL rf_HL_decrement(ReaderHandle, int32_t, int32_t, int32_t, int32_t, int32_t,
                                     int32_t) {
    return PENDREL_OK;
}
int32_t PENDREL_CALL rf_HL_increment(ReaderHandle, int32_t, int32_t, int32_t, int32_t, int32_t,
                                     int32_t) {
    return PENDREL_OK;
}

// All nine parameters stay in the signature although none is used, because hosts pass that many.
int32_t PENDREL_CALL rf_changeb3(ReaderHandle, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                 int32_t, int32_t) {
    return PENDREL_OK;
}

}  // extern "C"
