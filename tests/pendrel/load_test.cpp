// SPDX-License-Identifier: MIT
// libpendrel.so on a machine without a usable driver: it loads, finds nothing and fails every
// command with its failure code.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "include/pendrel.h"

namespace {

template <typename Function>
Function Symbol(void* library, const char* name) {
    auto function = reinterpret_cast<Function>(dlsym(library, name));
    EXPECT_NE(function, nullptr) << name;
    return function;
}

TEST(PendrelLoad, WithoutADriverInitGivesZeroAndCommandsFail) {
    // Only this path is tried when the variable is set, so no real device can answer.
    ASSERT_EQ(setenv("RFENC_D2XX", "/nonexistent/rfenc/libno-d2xx.so", 1), 0);
    void* library = dlopen(PENDREL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();

    const auto init = Symbol<decltype(&rf_init)>(library, "rf_init");
    const auto exitReader = Symbol<decltype(&rf_exit)>(library, "rf_exit");
    const auto card = Symbol<decltype(&rf_card)>(library, "rf_card");
    const auto read = Symbol<decltype(&rf_read)>(library, "rf_read");
    const auto loadKey = Symbol<decltype(&rf_load_key_hex)>(library, "rf_load_key_hex");
    const auto halt = Symbol<decltype(&rf_halt)>(library, "rf_halt");
    const auto select = Symbol<decltype(&rf_select)>(library, "rf_select");
    const auto beep = Symbol<decltype(&rf_beep)>(library, "rf_beep");
    const auto libVer = Symbol<decltype(&lib_ver)>(library, "lib_ver");
    ASSERT_FALSE(::testing::Test::HasFailure());

    EXPECT_EQ(init(0, 57600), 0);
    const ReaderHandle reader = 0;
    uint32_t serial = 0;
    uint8_t block[PENDREL_BLOCK_SIZE] = {};
    uint8_t size = 0;
    EXPECT_EQ(card(reader, 0, &serial), PENDREL_WRITE_FAILED);
    EXPECT_EQ(read(reader, 4, block), PENDREL_WRITE_FAILED);
    EXPECT_EQ(loadKey(reader, 0, 0, "FFFFFFFFFFFF"), PENDREL_WRITE_FAILED);
    EXPECT_EQ(halt(reader), PENDREL_NOT_DONE);
    EXPECT_EQ(beep(reader, 10), PENDREL_NOT_DONE);
    EXPECT_EQ(select(reader, 1, &size), PENDREL_NOT_DONE);
    EXPECT_EQ(libVer(0), PENDREL_OK);
    EXPECT_EQ(exitReader(reader), 0);

    EXPECT_EQ(dlclose(library), 0);
}

}  // namespace
