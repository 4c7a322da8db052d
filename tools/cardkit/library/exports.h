// SPDX-License-Identifier: MIT
// The exports a front end calls, as typed function-pointer tables, one per library.
//
// The tool is a host: it never links the libraries, it loads one and looks each export up by
// name. The pointer types follow the libraries' public headers (include/corvex.h,
// include/pendrel.h); corvex_exports.cpp and pendrel_exports.cpp check them against those headers
// at compile time. Tests fill the tables with stubs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cardkit/library/loader.h"

#if defined(_WIN32) && !defined(_WIN64)
#define CARDKIT_LIB_CALL __stdcall
#else
#define CARDKIT_LIB_CALL
#endif

namespace cardkit {

using ReaderHandle = std::intptr_t;

struct CorvexExports {
    ReaderHandle(CARDKIT_LIB_CALL* rf_init)(std::int32_t portIndex, std::int32_t baud);
    std::int32_t(CARDKIT_LIB_CALL* rf_exit)(ReaderHandle reader);
    std::int32_t(CARDKIT_LIB_CALL* rf_card)(ReaderHandle reader, std::uint8_t mode,
                                            std::uint32_t* serial);
    std::int32_t(CARDKIT_LIB_CALL* rf_load_key)(ReaderHandle reader, std::uint8_t mode,
                                                std::uint8_t sector, const std::uint8_t* key);
    std::int32_t(CARDKIT_LIB_CALL* rf_load_key_hex)(ReaderHandle reader, std::uint8_t mode,
                                                    std::uint8_t sector, const char* keyText);
    std::int32_t(CARDKIT_LIB_CALL* rf_authentication)(ReaderHandle reader, std::uint8_t mode,
                                                      std::uint8_t sector);
    std::int32_t(CARDKIT_LIB_CALL* rf_read)(ReaderHandle reader, std::uint8_t block,
                                            std::uint8_t* blockData);
    std::int32_t(CARDKIT_LIB_CALL* rf_write)(ReaderHandle reader, std::uint8_t block,
                                             const std::uint8_t* blockData);
    std::int32_t(CARDKIT_LIB_CALL* rf_write_hex)(ReaderHandle reader, std::uint8_t block,
                                                 const char* blockText);
    std::int32_t(CARDKIT_LIB_CALL* rf_beep)(ReaderHandle reader, std::int32_t unused);
    std::int32_t(CARDKIT_LIB_CALL* rf_settimehex)(ReaderHandle reader, const char* clockText);
    std::int32_t(CARDKIT_LIB_CALL* rf_get_status)(ReaderHandle reader, char* statusText);
};

struct PendrelExports {
    ReaderHandle(CARDKIT_LIB_CALL* rf_init)(std::int32_t portIndex, std::int32_t baud);
    std::int32_t(CARDKIT_LIB_CALL* rf_exit)(ReaderHandle reader);
    std::int32_t(CARDKIT_LIB_CALL* rf_card)(ReaderHandle reader, std::uint8_t mode,
                                            std::uint32_t* serial);
    std::int32_t(CARDKIT_LIB_CALL* rf_load_key_hex)(ReaderHandle reader, std::uint8_t selector1,
                                                    std::uint8_t selector2, const char* keyHex);
    std::int32_t(CARDKIT_LIB_CALL* rf_authentication)(ReaderHandle reader, std::uint8_t selector1,
                                                      std::uint8_t selector2);
    std::int32_t(CARDKIT_LIB_CALL* rf_read)(ReaderHandle reader, std::uint8_t block,
                                            std::uint8_t* data);
    std::int32_t(CARDKIT_LIB_CALL* rf_write)(ReaderHandle reader, std::uint8_t block,
                                             const std::uint8_t* data);
    std::int32_t(CARDKIT_LIB_CALL* rf_beep)(ReaderHandle reader, std::uint8_t beep);
    std::int32_t(CARDKIT_LIB_CALL* rf_disp8)(ReaderHandle reader, std::int32_t number,
                                             std::int32_t unused);
    std::intptr_t(CARDKIT_LIB_CALL* initC)(std::int32_t portIndex, std::int32_t unused);
    std::int32_t(CARDKIT_LIB_CALL* getdata)(std::int32_t requestLength, std::uint8_t* request,
                                            std::int32_t replyLength, std::uint8_t* reply,
                                            std::intptr_t firstByteHandle,
                                            std::intptr_t portHandle);
    std::int32_t(CARDKIT_LIB_CALL* senddata)(std::int32_t headerLength, std::uint8_t* header,
                                             std::int32_t dataLength, std::uint8_t* data,
                                             std::intptr_t firstByteHandle,
                                             std::intptr_t portHandle);
    std::int32_t(CARDKIT_LIB_CALL* cardLock)(std::int32_t unused, const std::uint8_t* source,
                                             std::uint8_t* lockBytes);
    std::int32_t(CARDKIT_LIB_CALL* fakaKeyLock)(std::int32_t unused, const std::uint8_t* source,
                                                std::uint8_t* lockBytes);
};

// Looks every export of the table up; names the missing ones in *missing (then false).
bool ResolveCorvexExports(LoadedLibrary& library, CorvexExports* table,
                          std::vector<std::string>* missing);
bool ResolvePendrelExports(LoadedLibrary& library, PendrelExports* table,
                           std::vector<std::string>* missing);

}  // namespace cardkit
