// SPDX-License-Identifier: MIT
// corvex.dll driven over COM1, which the test maps to the serial encoder emulator's pty.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "include/corvex.h"
#include "tests/windows/host/check.h"
#include "tests/windows/host/scenarios.h"

namespace rfenc::wintest {
namespace {

// Drives corvex.dll through its exports the way a host program would, once against an emulator
// that answers and once against one that stays silent. Corvex loads the DLL and resolves its
// functions, and both runs stop early if that or opening the port fails. The first run issues a
// card, closes the link, reopens it and reads the data again; the second checks that failures are
// reported in bounded time with output buffers left alone. Failed checks add to the shared
// g_failures, from which each run takes its exit code.
constexpr std::int32_t kCom1 = 0;
// Port numbers count from zero, so COM10 is 9.
constexpr std::int32_t kCom10 = 9;
constexpr unsigned char kKeyA = 0;
constexpr unsigned char kSector = 1;
constexpr std::uint32_t kEmulatedSerial = 0xA1B2C3D4u;  // first byte received most significant

// The exports, typed by the library's header; some resolved by ordinal as hosts may do.
struct Corvex {
    // Members are initialised in the order they are declared, so module must stay first: every
    // lookup below uses it.
    HMODULE module = LoadLibraryA("corvex.dll");
    decltype(&::rf_init) init = ByName<decltype(init)>(module, "rf_init");
    decltype(&::rf_exit) exit = ByOrdinal<decltype(exit)>(module, 10);
    decltype(&::rf_card) card = ByName<decltype(card)>(module, "rf_card");
    decltype(&::rf_load_key_hex) loadKeyHex = ByOrdinal<decltype(loadKeyHex)>(module, 6);
    decltype(&::rf_authentication) authenticate =
        ByName<decltype(authenticate)>(module, "rf_authentication");
    decltype(&::rf_write_hex) writeHex = ByName<decltype(writeHex)>(module, "rf_write_hex");
    decltype(&::rf_read_hex) readHex = ByName<decltype(readHex)>(module, "rf_read_hex");
    decltype(&::rf_write) write = ByOrdinal<decltype(write)>(module, 2);
    decltype(&::rf_read) read = ByOrdinal<decltype(read)>(module, 4);
    decltype(&::rf_HL_read) hlRead = ByOrdinal<decltype(hlRead)>(module, 18);
    decltype(&::rf_halt) halt = ByName<decltype(halt)>(module, "rf_halt");
    decltype(&::rf_beep) beep = ByName<decltype(beep)>(module, "rf_beep");
    decltype(&::rf_get_status) getStatus = ByName<decltype(getStatus)>(module, "rf_get_status");
    decltype(&::rf_select) select = ByOrdinal<decltype(select)>(module, 22);

    Corvex() = default;
    // The destructor frees the DLL, so a copy would release the same load twice.
    Corvex(const Corvex&) = delete;
    Corvex& operator=(const Corvex&) = delete;
    ~Corvex() {
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }

    // Stops at the module check when the DLL did not load, so that case is reported as one
    // failure.
    bool Loaded() const {
        return CHECK(module != nullptr) &&
               CHECK(init && exit && card && loadKeyHex && authenticate && writeHex && readHex &&
                     write && read && hlRead && halt && beep && getStatus && select);
    }
};

// A read buffer must hold non-zero bytes on entry.
template <std::size_t N>
std::array<unsigned char, N> Filled(unsigned char value) {
    std::array<unsigned char, N> buffer;
    buffer.fill(value);
    return buffer;
}

}  // namespace

int RunCorvexFlow() {
    Corvex lib;
    if (!lib.Loaded()) {
        return 1;
    }
    const ReaderHandle reader = lib.init(kCom1, 9600);
    // Two values mean that there is no usable handle: 0 for a failed open and CORVEX_ALREADY_OPEN
    // for a port already held.
    if (!CHECK(reader != 0 && reader != CORVEX_ALREADY_OPEN)) {
        return 1;
    }
    // A second open while the first is held must be refused without disturbing it: the calls below
    // go on using reader.
    CHECK_EQ(lib.init(kCom1, 9600), CORVEX_ALREADY_OPEN);

    // Issue a card: detect, key, authenticate, write two blocks, read them back, halt.
    std::uint32_t serial = 0;
    CHECK_EQ(lib.card(reader, 0, &serial), CORVEX_OK);
    CHECK_EQ(serial, kEmulatedSerial);
    // The key has to be loaded for the sector before authenticating with it. Sector 1 covers
    // blocks 4 to 7, which is why the reads and writes below use blocks 4, 5 and 6.
    CHECK_EQ(lib.loadKeyHex(reader, kKeyA, kSector, "FFFFFFFFFFFF"), CORVEX_OK);
    CHECK_EQ(lib.authenticate(reader, kKeyA, kSector), CORVEX_OK);

    const char* text = "0123456789ABCDEF1122334455667788";
    CHECK_EQ(lib.writeHex(reader, 4, text), CORVEX_OK);
    auto hex = Filled<CORVEX_READ_HEX_BUFFER_SIZE>('x');
    CHECK_EQ(lib.readHex(reader, 4, reinterpret_cast<char*>(hex.data())), CORVEX_OK);
    CHECK(std::memcmp(hex.data(), text, CORVEX_BLOCK_HEX_SIZE) == 0);
    // The 16 bytes of a block make 32 hex digits, at indexes 0 to 31, and two zero bytes follow.
    // The buffer was filled with 'x', so zeros here must have been written by the DLL.
    CHECK(hex[32] == 0 && hex[33] == 0);

    std::array<unsigned char, CORVEX_BLOCK_SIZE> data;
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Runs from 0xF0 down to 0xE1, so all 16 bytes differ and a shifted or swapped byte would
        // fail the comparison.
        data[i] = static_cast<unsigned char>(0xF0 - i);
    }
    CHECK_EQ(lib.write(reader, 5, data.data()), CORVEX_OK);
    auto back = Filled<CORVEX_READ_BUFFER_SIZE>(0x55);
    CHECK_EQ(lib.read(reader, 5, back.data()), CORVEX_OK);
    CHECK(std::memcmp(back.data(), data.data(), data.size()) == 0);
    // One zero byte follows the 16 data bytes, replacing the 0x55 the buffer was filled with.
    CHECK_EQ(back[16], 0);

    // Block 6 was never written: a new card holds zeros there.
    auto empty = Filled<CORVEX_READ_BUFFER_SIZE>(0x55);
    CHECK_EQ(lib.hlRead(reader, 0, 6, 0, empty.data(), 0), CORVEX_OK);
    // Covers the whole buffer, including the byte after the block, so no 0x55 may remain.
    CHECK(std::all_of(empty.begin(), empty.end(), [](unsigned char b) { return b == 0; }));

    CHECK_EQ(lib.halt(reader), CORVEX_OK);
    CHECK_EQ(lib.beep(reader, 10), CORVEX_OK);
    auto status = Filled<CORVEX_STATUS_BUFFER_SIZE>('x');
    CHECK_EQ(lib.getStatus(reader, reinterpret_cast<char*>(status.data())), CORVEX_OK);
    // The terminator must come from the DLL, as the buffer started out full of 'x'.
    CHECK_EQ(std::strlen(reinterpret_cast<const char*>(status.data())), 10u);
    unsigned char answer = 0;
    CHECK_EQ(lib.select(reader, 0, &answer), CORVEX_OK);
    CHECK_EQ(answer, CORVEX_SELECT_ANSWER);

    lib.exit(reader);
    auto closed = Filled<CORVEX_READ_BUFFER_SIZE>(0x55);
    // A handle used after rf_exit must be answered with its own code, distinct from CORVEX_FAILED,
    // which the silent run expects when the device does not answer.
    CHECK_EQ(lib.read(reader, 5, closed.data()), CORVEX_LINK_CLOSED);

    // The link opens again after rf_exit, and the card kept what was written.
    const ReaderHandle again = lib.init(kCom1, 57600);
    if (CHECK(again != 0 && again != CORVEX_ALREADY_OPEN)) {
        // The key is loaded before the card is detected this time, the reverse of the first pass,
        // so both orders are covered. The link also runs at 57600 instead of 9600.
        CHECK_EQ(lib.loadKeyHex(again, kKeyA, kSector, "FFFFFFFFFFFF"), CORVEX_OK);
        CHECK_EQ(lib.card(again, 0, &serial), CORVEX_OK);
        CHECK_EQ(lib.authenticate(again, kKeyA, kSector), CORVEX_OK);
        auto reread = Filled<CORVEX_READ_BUFFER_SIZE>(0x55);
        CHECK_EQ(lib.read(again, 5, reread.data()), CORVEX_OK);
        CHECK(std::memcmp(reread.data(), data.data(), data.size()) == 0);
        lib.exit(again);
    }

    // COM10 is mapped to a path where no device exists.
    CHECK_EQ(lib.init(kCom10, 57600), 0);
    return g_failures == 0 ? 0 : 1;
}

// Opening the port must succeed even though nothing answers; only the calls that need a reply
// fail.
int RunCorvexSilent() {
    Corvex lib;
    if (!lib.Loaded()) {
        return 1;
    }
    const ReaderHandle reader = lib.init(kCom1, 57600);
    if (!CHECK(reader != 0 && reader != CORVEX_ALREADY_OPEN)) {
        return 1;
    }
    const ULONGLONG start = GetTickCount64();
    // A recognisable value that must survive the failed call: on failure the serial is left as the
    // caller set it, and likewise the 0x55 bytes in the read buffer below.
    std::uint32_t serial = 0x12345678u;
    CHECK_EQ(lib.card(reader, 0, &serial), CORVEX_FAILED);
    CHECK_EQ(serial, 0x12345678u);
    auto buffer = Filled<CORVEX_READ_BUFFER_SIZE>(0x55);
    CHECK_EQ(lib.read(reader, 4, buffer.data()), CORVEX_FAILED);
    CHECK(std::all_of(buffer.begin(), buffer.end(), [](unsigned char b) { return b == 0x55; }));
    CHECK_EQ(lib.authenticate(reader, kKeyA, kSector), CORVEX_FAILED);
    auto status = Filled<CORVEX_STATUS_BUFFER_SIZE>('x');
    CHECK_EQ(lib.getStatus(reader, reinterpret_cast<char*>(status.data())), CORVEX_FAILED);
    // Each failed exchange ends after its read time-outs; nothing waits for ever.
    CHECK(ElapsedMs(start) < 20000);
    lib.exit(reader);
    return g_failures == 0 ? 0 : 1;
}

}  // namespace rfenc::wintest
