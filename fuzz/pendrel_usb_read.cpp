// SPDX-License-Identifier: MIT
// rf_read, rf_read_hex and rf_card of the USB library over the scripted D2XX driver, with
// arbitrary reply bytes and driver verdicts, into buffers of exactly the documented size.
//
// Input: byte 0 is the block (or mode), byte 1 bit 0 makes the write fail and bit 1 the read;
// the rest is what the encoder sends back.
// Invariants: the request on the wire is 00 op p 00 sum; the result is 3 for a failed write, 4 for
// a failed or short read or for bytes behind the reply, else 0 when the data sum matches and 1 when
// it does not; rf_read and
// rf_read_hex touch their buffer only on 0 and then hold the block (as upper-case hex for
// rf_read_hex); rf_card stores the serial (least significant byte first) exactly when the
// exchange went through (0 or 1).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "include/pendrel.h"
#include "tests/pendrel/fake_driver.h"

namespace {

using rfenc::fuzz::ExactBuffer;
using rfenc::pendrel::test::Fake;
using rfenc::pendrel::test::FakeDriver;
using rfenc::pendrel::test::Op;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kUntouched = 0xEE;
constexpr char kUpperDigits[] = "0123456789ABCDEF";
const ReaderHandle kReader = FakeDriver::ReaderOf(0);

struct Script {
    bool writeFails;
    bool readFails;
    Bytes reply;
};

void Arm(const Script& script) {
    // Each run starts on a link in step, whatever the run before left behind.
    rfenc::pendrel::test::ResetFakeDriver();
    rf_exit(kReader);
    rfenc::pendrel::test::ResetFakeDriver();
    Fake().writeStatus = script.writeFails ? FT_IO_ERROR : FT_OK;
    Fake().readStatus = script.readFails ? FT_IO_ERROR : FT_OK;
    Fake().replyBytes = script.reply;
}

// The result a command with `dataBytes` data bytes and their sum must give.
std::int32_t Expected(const Script& script, std::size_t dataBytes) {
    if (script.writeFails) {
        return PENDREL_WRITE_FAILED;
    }
    if (script.readFails || script.reply.size() != dataBytes + 1) {
        return PENDREL_READ_FAILED;  // short, or with bytes behind it that nobody asked for
    }
    unsigned sum = 0;
    for (std::size_t i = 0; i < dataBytes; ++i) {
        sum += script.reply[i];
    }
    return static_cast<std::uint8_t>(sum) == script.reply[dataBytes] ? PENDREL_OK
                                                                     : PENDREL_NOT_DONE;
}

void CheckRequest(std::uint8_t op, std::uint8_t param) {
    const auto writes = Fake().CallsOf(Op::Write);
    FUZZ_CHECK(writes.size() == 1);
    const Bytes expected{0x00, op, param, 0x00, static_cast<std::uint8_t>(op + param)};
    FUZZ_CHECK(writes[0].bytes == expected);
}

void CheckRead(std::uint8_t block, const Script& script) {
    Arm(script);
    auto buffer = ExactBuffer(PENDREL_BLOCK_SIZE, kUntouched);
    const std::int32_t result = rf_read(kReader, block, buffer.get());
    CheckRequest(0x84, block);
    FUZZ_CHECK(result == Expected(script, PENDREL_BLOCK_SIZE));
    if (result != PENDREL_OK) {
        FUZZ_CHECK(std::all_of(buffer.get(), buffer.get() + PENDREL_BLOCK_SIZE,
                               [](unsigned char b) { return b == kUntouched; }));
        return;
    }
    FUZZ_CHECK(
        std::equal(script.reply.begin(), script.reply.begin() + PENDREL_BLOCK_SIZE, buffer.get()));
}

void CheckReadHex(std::uint8_t block, const Script& script) {
    Arm(script);
    auto buffer = ExactBuffer(PENDREL_BLOCK_HEX_SIZE, kUntouched);
    char* text = reinterpret_cast<char*>(buffer.get());
    const std::int32_t result = rf_read_hex(kReader, block, text);
    CheckRequest(0x84, block);
    FUZZ_CHECK(result == Expected(script, PENDREL_BLOCK_SIZE));
    if (result != PENDREL_OK) {
        FUZZ_CHECK(std::all_of(buffer.get(), buffer.get() + PENDREL_BLOCK_HEX_SIZE,
                               [](unsigned char b) { return b == kUntouched; }));
        return;
    }
    for (std::size_t i = 0; i < PENDREL_BLOCK_SIZE; ++i) {
        FUZZ_CHECK(text[2 * i] == kUpperDigits[script.reply[i] >> 4]);
        FUZZ_CHECK(text[2 * i + 1] == kUpperDigits[script.reply[i] & 0x0F]);
    }
}

void CheckCard(std::uint8_t mode, const Script& script) {
    Arm(script);
    auto buffer = ExactBuffer(sizeof(std::uint32_t), kUntouched);
    std::uint32_t serial = 0;
    std::memcpy(&serial, buffer.get(), sizeof serial);
    const std::uint32_t before = serial;
    const std::int32_t result = rf_card(kReader, mode, &serial);
    CheckRequest(0x82, mode);
    FUZZ_CHECK(result == Expected(script, 4));
    if (result != PENDREL_OK && result != PENDREL_NOT_DONE) {
        FUZZ_CHECK(serial == before);
        return;
    }
    const Bytes& r = script.reply;
    FUZZ_CHECK(serial == (std::uint32_t{r[0]} | std::uint32_t{r[1]} << 8 |
                          std::uint32_t{r[2]} << 16 | std::uint32_t{r[3]} << 24));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const Script script{(data[1] & 1) != 0, (data[1] & 2) != 0, Bytes(data + 2, data + size)};
    CheckRead(data[0], script);
    CheckReadHex(data[0], script);
    CheckCard(data[0], script);
    return 0;
}
