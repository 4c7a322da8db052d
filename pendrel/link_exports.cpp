// SPDX-License-Identifier: MIT
// rf_init and rf_exit: the host's handle to the encoder on USB.
#include "include/pendrel.h"
#include "pendrel/usb_link.h"

extern "C" {

// Both arguments exist so that hosts can call either encoder library the same way.
ReaderHandle PENDREL_CALL rf_init(int32_t /*portIndex*/, int32_t /*baud*/) {
    return rfenc::pendrel::OpenEncoder();
}

int32_t PENDREL_CALL rf_exit(ReaderHandle reader) {
    rfenc::pendrel::CloseEncoder(reader);
    return PENDREL_OK;
}

}  // extern "C"
