// SPDX-License-Identifier: MIT
// The 51 names libpendrel exports, in ordinal order (1 to 51).
#pragma once

#include <array>
#include <string_view>

namespace rfenc::pendrel::test {

// Holds the fixed set that the export test compares with the library's dynamic symbols in both
// directions, so adding or dropping an export means a change here as well. The array size is part
// of the type: a 52nd name does not compile, while a missing one leaves an empty last entry that
// the test then reports as not exported. Neither check looks at the order.
inline constexpr std::array<std::string_view, 51> kExportNames = {
    "senddata",        "getdata",         "cardLock",          "fakaKeyLock",   "rf_init",
    "rf_load_key_hex", "rf_card",         "rf_authentication", "rf_read_hex",   "rf_write_hex",
    "rf_halt",         "rf_beep",         "rf_exit",           "rf_read",       "rf_write",
    "initC",           "rf_readval",      "rf_increment",      "rf_decrement",  "rf_restore",
    "rf_transfer",     "rf_HL_increment", "rf_HL_decrement",   "rf_HL_write",   "rf_HL_read",
    "rf_HL_writehex",  "rf_HL_readhex",   "rf_HL_initval",     "rf_reset",      "rf_get_status",
    "rf_encrypt",      "rf_decrypt",      "lib_ver",           "rf_srd_snr",    "rf_srd_eeprom",
    "rf_swr_eeprom",   "rf_changeb3",     "rf_disp8",          "rf_gettimehex", "rf_settimehex",
    "rf_setbright",    "rf_ctl_mode",     "rf_disp_mode",      "rf_comm_check", "set_host_check",
    "set_host_485",    "rf_initval",      "rf_request",        "rf_anticoll",   "rf_select",
    "rf_loadkey_hex",
};

}  // namespace rfenc::pendrel::test
