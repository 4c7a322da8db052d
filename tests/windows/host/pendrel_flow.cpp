// SPDX-License-Identifier: MIT
// pendrel.dll driven against the emulated FTD2XX.dll in the same folder, which pendrel.dll binds
// by ordinal when it is loaded. The script sets the emulator's device list and faults through
// the environment.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "include/pendrel.h"
#include "tests/windows/host/check.h"
#include "tests/windows/host/scenarios.h"

namespace rfenc::wintest {
namespace {

// Runs pendrel.dll through three host sessions: a working encoder, one that never replies, and a
// device list without an encoder. A run builds one Pendrel, which loads the DLL and binds its
// exports, stops with 1 if Loaded() fails, then passes the handle from init to the commands. Card
// commands follow the order card, key, authentication, block access. The exit code comes from
// g_failures, shared by the checks.
constexpr std::uint8_t kKeyA = 0;
constexpr std::uint8_t kSector = 1;
// The bytes A1 B2 C3 D4, received in that order, give 0xD4C3B2A1.
constexpr std::uint32_t kEmulatedSerial = 0xD4C3B2A1u;  // first byte received least significant

struct Pendrel {
    // Must stay the first member: initializers run in declaration order, and the lookups below
    // read it.
    HMODULE module = LoadLibraryA("pendrel.dll");
    // decltype takes the signature from the header without linking to the import. Lookups by
    // number also pin the export's ordinal.
    decltype(&::rf_init) init = ByOrdinal<decltype(init)>(module, 5);
    decltype(&::rf_exit) exit = ByName<decltype(exit)>(module, "rf_exit");
    decltype(&::rf_card) card = ByName<decltype(card)>(module, "rf_card");
    decltype(&::rf_load_key_hex) loadKeyHex = ByOrdinal<decltype(loadKeyHex)>(module, 6);
    decltype(&::rf_authentication) authenticate =
        ByName<decltype(authenticate)>(module, "rf_authentication");
    decltype(&::rf_write_hex) writeHex = ByOrdinal<decltype(writeHex)>(module, 10);
    decltype(&::rf_read_hex) readHex = ByOrdinal<decltype(readHex)>(module, 9);
    decltype(&::rf_write) write = ByName<decltype(write)>(module, "rf_write");
    decltype(&::rf_read) read = ByName<decltype(read)>(module, "rf_read");
    decltype(&::rf_halt) halt = ByName<decltype(halt)>(module, "rf_halt");
    decltype(&::rf_beep) beep = ByName<decltype(beep)>(module, "rf_beep");
    decltype(&::lib_ver) libVer = ByOrdinal<decltype(libVer)>(module, 33);
    decltype(&::rf_changeb3) changeb3 = ByName<decltype(changeb3)>(module, "rf_changeb3");

    Pendrel() = default;
    // A copy would release the same module handle twice.
    Pendrel(const Pendrel&) = delete;
    Pendrel& operator=(const Pendrel&) = delete;
    ~Pendrel() {
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }

    bool Loaded() const {
        if (!CHECK(module != nullptr)) {
            std::printf("LoadLibrary(pendrel.dll) failed: error %lu\n", GetLastError());
            return false;
        }
        // One missing export ends the run here, before a null pointer could be called.
        return CHECK(init && exit && card && loadKeyHex && authenticate && writeHex && readHex &&
                     write && read && halt && beep && libVer && changeb3);
    }
};

}  // namespace

int RunPendrelFlow() {
    Pendrel lib;
    if (!lib.Loaded()) {
        return 1;
    }
    const ReaderHandle reader = lib.init(0, 0);
    if (!CHECK(reader != 0)) {
        return 1;
    }

    std::uint32_t serial = 0;
    CHECK_EQ(lib.card(reader, 0, &serial), PENDREL_OK);
    CHECK_EQ(serial, kEmulatedSerial);
    CHECK_EQ(lib.loadKeyHex(reader, kKeyA, kSector, "ffffffffffff"), PENDREL_OK);
    // Sector 1 covers blocks 4 to 7 at four blocks a sector, so this one authentication serves
    // both blocks used below.
    CHECK_EQ(lib.authenticate(reader, kKeyA, kSector), PENDREL_OK);

    const char* text = "0123456789ABCDEF1122334455667788";
    CHECK_EQ(lib.writeHex(reader, 4, text), PENDREL_OK);
    std::array<char, PENDREL_BLOCK_HEX_SIZE> hex;
    // The text holds no 'x', so a byte that readHex leaves unwritten fails the comparison. That
    // comparison is exact, so the digits must come back in upper case.
    hex.fill('x');
    CHECK_EQ(lib.readHex(reader, 4, hex.data()), PENDREL_OK);
    CHECK(std::memcmp(hex.data(), text, hex.size()) == 0);

    std::array<std::uint8_t, PENDREL_BLOCK_SIZE> data;
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Multiplying by 17 repeats a hex digit: 1 gives 0x11, 15 gives 0xFF.
        data[i] = static_cast<std::uint8_t>(i * 17);  // zero bytes included
    }
    CHECK_EQ(lib.write(reader, 5, data.data()), PENDREL_OK);
    std::array<std::uint8_t, PENDREL_BLOCK_SIZE> back;
    back.fill(0x55);
    CHECK_EQ(lib.read(reader, 5, back.data()), PENDREL_OK);
    CHECK(back == data);

    CHECK_EQ(lib.halt(reader), PENDREL_OK);
    CHECK_EQ(lib.beep(reader, 10), PENDREL_OK);
    CHECK_EQ(lib.libVer(0), PENDREL_OK);
    CHECK_EQ(lib.changeb3(reader, 1, 2, 3, 4, 5, 6, 7, 8), PENDREL_OK);
    CHECK_EQ(lib.exit(reader), PENDREL_OK);

    // The card stays with the emulated driver: a second session reads the block back.
    const ReaderHandle again = lib.init(0, 0);
    if (CHECK(again != 0)) {
        CHECK_EQ(lib.card(again, 0, &serial), PENDREL_OK);
        // Upper-case digits here, lower-case in the first session: both spellings of the key must
        // load.
        CHECK_EQ(lib.loadKeyHex(again, kKeyA, kSector, "FFFFFFFFFFFF"), PENDREL_OK);
        CHECK_EQ(lib.authenticate(again, kKeyA, kSector), PENDREL_OK);
        // back still holds the block from the first session; without the refill, a read that wrote
        // nothing would pass.
        back.fill(0x55);
        CHECK_EQ(lib.read(again, 5, back.data()), PENDREL_OK);
        CHECK(back == data);
        CHECK_EQ(lib.exit(again), PENDREL_OK);
    }
    return g_failures == 0 ? 0 : 1;
}

// Opening succeeds although no reply ever comes, so the failures must surface in the commands,
// which may not alter the caller's buffers.
int RunPendrelSilent() {
    Pendrel lib;
    if (!lib.Loaded()) {
        return 1;
    }
    const ReaderHandle reader = lib.init(0, 0);
    if (!CHECK(reader != 0)) {
        return 1;
    }
    // Taken after init, so the limit below covers card, read and authenticate together, but not
    // the opening.
    const ULONGLONG start = GetTickCount64();
    // A marker value: a failed card call must leave it as it is.
    std::uint32_t serial = 0x12345678u;
    CHECK_EQ(lib.card(reader, 0, &serial), PENDREL_READ_FAILED);
    CHECK_EQ(serial, 0x12345678u);
    std::array<std::uint8_t, PENDREL_BLOCK_SIZE> buffer;
    buffer.fill(0x55);
    CHECK_EQ(lib.read(reader, 4, buffer.data()), PENDREL_READ_FAILED);
    CHECK(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0x55; }));
    // Authentication reports the missing reply as PENDREL_NOT_DONE, unlike card and read.
    CHECK_EQ(lib.authenticate(reader, kKeyA, kSector), PENDREL_NOT_DONE);
    CHECK(ElapsedMs(start) < 20000);
    // The handle must still close normally after failed commands.
    CHECK_EQ(lib.exit(reader), PENDREL_OK);
    return g_failures == 0 ? 0 : 1;
}

// The driver lists devices, but none is the encoder.
int RunPendrelNoEncoder() {
    Pendrel lib;
    if (!lib.Loaded()) {
        return 1;
    }
    // Zero means no reader was opened, so there is no handle to pass to exit.
    CHECK_EQ(lib.init(0, 0), 0);
    return g_failures == 0 ? 0 : 1;
}

}  // namespace rfenc::wintest
