// SPDX-License-Identifier: MIT
// libpendrel.so over the emulated D2XX driver: rf_init shortens the chip's latency timer, and a
// chip that refuses it leaves the library working as before. The test reads the timer back
// through the same loaded emulator library.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>

#include "include/pendrel.h"
#include "platform/d2xx.h"

namespace {

// The caller names the function pointer type, since dlsym only returns an untyped address. A
// missing symbol gives null, so results must be checked before they are called.
template <typename Function>
Function Symbol(void* library, const char* name) {
    return reinterpret_cast<Function>(dlsym(library, name));
}

struct Libraries {
    void* pendrel = nullptr;
    void* driver = nullptr;
};

// The library binds its driver once, when it is loaded: RFENC_D2XX must be set before.
const Libraries& Loaded() {
    static const Libraries libraries = [] {
        setenv("RFENC_D2XX", RFENC_D2XX_EMU_PATH, 1);
        Libraries loaded;
        loaded.pendrel = dlopen(PENDREL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        // Opening the same path again yields the copy that is already loaded, so the timer read
        // through this handle is the one that rf_init changed.
        loaded.driver = dlopen(RFENC_D2XX_EMU_PATH, RTLD_NOW | RTLD_LOCAL);
        return loaded;
    }();
    return libraries;
}

struct LatencyCase {
    const char* name;
    const char* devices;
    // In milliseconds: 2 when the chip accepts the shorter timer, 16 when it keeps the value it
    // had.
    std::uint8_t timerAfterInit;
};

class PendrelOnEmulatedChip : public ::testing::TestWithParam<LatencyCase> {
  protected:
    void SetUp() override {
        ASSERT_NE(Loaded().pendrel, nullptr) << dlerror();
        ASSERT_NE(Loaded().driver, nullptr) << dlerror();
        // Settings inherited from the shell would change how the emulator behaves, so they are
        // removed before the test picks its device.
        for (const char* name : {"RFENC_EMU_CARD", "RFENC_EMU_NO_CARD", "RFENC_EMU_FAULTS",
                                 "RFENC_EMU_PACING", "RFENC_EMU_STATE"}) {
            unsetenv(name);
        }
    }
    void TearDown() override { unsetenv("RFENC_EMU_DEVICES"); }
};

TEST_P(PendrelOnEmulatedChip, InitShortensTheTimerWhereTheChipTakesIt) {
    const LatencyCase& c = GetParam();
    // Must be in place before init, which opens the emulated device.
    setenv("RFENC_EMU_DEVICES", c.devices, 1);
    const auto init = Symbol<decltype(&rf_init)>(Loaded().pendrel, "rf_init");
    const auto exitReader = Symbol<decltype(&rf_exit)>(Loaded().pendrel, "rf_exit");
    const auto loadKey = Symbol<decltype(&rf_load_key_hex)>(Loaded().pendrel, "rf_load_key_hex");
    const auto authenticate =
        Symbol<decltype(&rf_authentication)>(Loaded().pendrel, "rf_authentication");
    const auto read = Symbol<decltype(&rf_read)>(Loaded().pendrel, "rf_read");
    const auto getLatency = Symbol<FT_GetLatencyTimer_t>(Loaded().driver, "FT_GetLatencyTimer");
    ASSERT_TRUE(init && exitReader && loadKey && authenticate && read && getLatency);

    const ReaderHandle reader = init(0, 57600);
    ASSERT_NE(reader, 0);
    std::uint8_t timer = 0;
    // The library's reader handle is the driver's own handle as an integer, so it can be passed
    // straight to the driver.
    ASSERT_EQ(getLatency(reinterpret_cast<FT_HANDLE>(reader), &timer), FT_OK);
    EXPECT_EQ(timer, c.timerAfterInit);

    // A whole session of key, authentication and read runs in both cases: a refused timer must
    // neither fail init nor disturb later commands.
    EXPECT_EQ(loadKey(reader, 0, 1, "FFFFFFFFFFFF"), PENDREL_OK);
    EXPECT_EQ(authenticate(reader, 0, 1), PENDREL_OK);
    std::array<std::uint8_t, PENDREL_BLOCK_SIZE> block{};
    EXPECT_EQ(read(reader, 4, block.data()), PENDREL_OK);
    EXPECT_EQ(exitReader(reader), 0);
}

INSTANTIATE_TEST_SUITE_P(Chips, PendrelOnEmulatedChip,
                         ::testing::Values(LatencyCase{"TakesTheTimer", "RFQ9EMU1", 1},
                                           LatencyCase{"TakesTwoAndMore", "RFQ9EMU1:latency2", 2},
                                           LatencyCase{"RefusesTheTimer", "RFQ9EMU1:nolatency",
                                                       16}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
