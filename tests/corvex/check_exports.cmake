# SPDX-License-Identifier: MIT
# Checks that the shared library exports exactly the 24 functions of its C interface.
#   cmake -DNM=<nm> -DLIBRARY=<libcorvex.so> -P check_exports.cmake
set(expected
    GetDevVersion rf_HL_read rf_HL_readhex rf_HL_write rf_HL_writehex rf_authentication rf_beep
    rf_card rf_comm_check rf_exit rf_get_status rf_halt rf_init rf_load_key rf_load_key_hex
    rf_read rf_read_hex rf_request rf_select rf_settime rf_settimehex rf_write rf_write_hex
    set_host_check)

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed: ${errors}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(found)
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
        list(APPEND found "${CMAKE_MATCH_1}")
    endif()
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
    set(extra ${found})
    list(REMOVE_ITEM extra ${expected})
    set(missing ${expected})
    list(REMOVE_ITEM missing ${found})
    message(FATAL_ERROR "exports differ\n  not expected: ${extra}\n  missing: ${missing}")
endif()
list(LENGTH found count)
message(STATUS "${count} exports, as expected")
