// SPDX-License-Identifier: MIT
// initC, getdata and senddata: the COM-port device beside the USB encoder. Handles cross the
// boundary as pointer-sized integers and are the caller's to close. Exchanges on one port take
// turns.
#include "include/pendrel.h"
#include "pendrel/com_exchanges.h"
#include "pendrel/com_link.h"
#include "pendrel/handle_locks.h"

namespace {

rfenc::os::Handle ToHandle(intptr_t value) {
    return reinterpret_cast<rfenc::os::Handle>(value);
}

}  // namespace

extern "C" {

intptr_t PENDREL_CALL initC(int32_t portIndex, int32_t /*unused*/) {
    return reinterpret_cast<intptr_t>(rfenc::pendrel::OpenComPort(portIndex));
}

int32_t PENDREL_CALL getdata(int32_t requestLength, uint8_t* request, int32_t replyLength,
                             uint8_t* reply, intptr_t firstByteHandle, intptr_t portHandle) {
    std::lock_guard lock(rfenc::pendrel::ComPortLocks().For(portHandle));
    return rfenc::pendrel::GetData(requestLength, request, replyLength, reply,
                                   ToHandle(firstByteHandle), ToHandle(portHandle));
}

int32_t PENDREL_CALL senddata(int32_t headerLength, uint8_t* header, int32_t dataLength,
                              uint8_t* data, intptr_t firstByteHandle, intptr_t portHandle) {
    std::lock_guard lock(rfenc::pendrel::ComPortLocks().For(portHandle));
    return rfenc::pendrel::SendData(headerLength, header, dataLength, data,
                                    ToHandle(firstByteHandle), ToHandle(portHandle));
}

}  // extern "C"
