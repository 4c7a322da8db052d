// SPDX-License-Identifier: MIT
// Every corvex.dll export, called with the link closed: rf_init asks for COM11, which the library
// never opens, so nothing reaches a port. With the link closed every operation answers
// CORVEX_LINK_CLOSED before it reads a buffer, so null pointers are safe here.
#include "include/corvex.h"
#include "tests/windows/stack/probe.h"

namespace rfenc::stackcheck {

std::vector<ExportCall> CorvexCalls() {
    constexpr int32_t kNoSuchPort = 10;  // COM11: outside COM1..COM10
    return {
        RFENC_STACK_CALL(rf_write_hex, CORVEX_LINK_CLOSED, 0, 0, nullptr),
        RFENC_STACK_CALL(rf_write, CORVEX_LINK_CLOSED, 0, 0, nullptr),
        RFENC_STACK_CALL(rf_read_hex, CORVEX_LINK_CLOSED, 0, 0, nullptr),
        RFENC_STACK_CALL(rf_read, CORVEX_LINK_CLOSED, 0, 0, nullptr),
        RFENC_STACK_CALL(rf_halt, CORVEX_LINK_CLOSED, 0),
        RFENC_STACK_CALL(rf_load_key_hex, CORVEX_LINK_CLOSED, 0, 0, 0, nullptr),
        RFENC_STACK_CALL(rf_load_key, CORVEX_LINK_CLOSED, 0, 0, 0, nullptr),
        RFENC_STACK_CALL(rf_request, CORVEX_LINK_CLOSED, 0, 0, nullptr),
        RFENC_STACK_CALL(rf_card, CORVEX_LINK_CLOSED, 0, 0, nullptr),
        RFENC_STACK_CALL(rf_exit, 0, 0),
        RFENC_STACK_CALL(rf_init, 0, kNoSuchPort, 57600),
        RFENC_STACK_CALL(rf_beep, CORVEX_LINK_CLOSED, 0, 0),
        RFENC_STACK_CALL(GetDevVersion, CORVEX_LINK_CLOSED, nullptr),
        RFENC_STACK_CALL(rf_authentication, CORVEX_LINK_CLOSED, 0, 0, 0),
        RFENC_STACK_CALL(rf_get_status, CORVEX_LINK_CLOSED, 0, nullptr),
        RFENC_STACK_CALL(rf_comm_check, 0, 0, 0),
        RFENC_STACK_CALL(set_host_check, 0, 0),
        RFENC_STACK_CALL(rf_HL_read, CORVEX_LINK_CLOSED, 0, 0, 0, 0, nullptr, 0),
        RFENC_STACK_CALL(rf_HL_readhex, CORVEX_LINK_CLOSED, 0, 0, 0, 0, nullptr, 0),
        RFENC_STACK_CALL(rf_HL_write, CORVEX_LINK_CLOSED, 0, 0, 0, 0, nullptr),
        RFENC_STACK_CALL(rf_HL_writehex, CORVEX_LINK_CLOSED, 0, 0, 0, 0, nullptr),
        // Answers without the link, and refuses a null pointer.
        RFENC_STACK_CALL(rf_select, CORVEX_BAD_BUFFER, 0, 0, nullptr),
        RFENC_STACK_CALL(rf_settime, CORVEX_LINK_CLOSED, 0, nullptr),
        RFENC_STACK_CALL(rf_settimehex, CORVEX_LINK_CLOSED, 0, nullptr),
    };
}

}  // namespace rfenc::stackcheck
