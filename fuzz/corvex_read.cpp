// SPDX-License-Identifier: MIT
// rf_read and rf_read_hex with arbitrary bytes as the encoder's answer, on the scripted OS layer,
// into output buffers of exactly the documented size (17 and 34 bytes).
//
// Input: byte 0 is the block number, byte 1 shapes the caller's buffer (bit 7: put a zero byte
// into its first 16 bytes at position bits 0-3), the rest is what the encoder sends back.
// Invariants: the result is 0, -1 or (for a buffer with a zero) -2 with nothing sent; the buffer
// is untouched unless the result is 0; 0 exactly when the reply is a verified kind 4 reply with
// at least 16 data bytes, and then the buffer holds those bytes as documented.
#include <cstdint>
#include <cstring>
#include <span>

#include "fuzz/corvex_reply_model.h"
#include "fuzz/corvex_session.h"
#include "fuzz/fuzz_check.h"
#include "include/corvex.h"

namespace {

using rfenc::fuzz::CorvexSession;
using rfenc::fuzz::ExactBuffer;
using rfenc::fuzz::ModelExchange;

constexpr std::uint8_t kKindBlock = 4;
constexpr char kUpperDigits[] = "0123456789ABCDEF";

bool ExpectBlock(const ModelExchange& model) {
    return model.accepted && (model.kindByte & 0x1F) == kKindBlock && model.data.size() >= 16;
}

// Fills the caller's buffer with non-zero bytes, or with one zero among the first 16.
void Prepare(unsigned char* buffer, std::size_t size, std::uint8_t shape) {
    for (std::size_t i = 0; i < size; ++i) {
        buffer[i] = static_cast<unsigned char>(0xA0 + i % 16);
    }
    if ((shape & 0x80) != 0) {
        buffer[shape & 0x0F] = 0;
    }
}

void CheckRead(std::uint8_t block, std::uint8_t shape, std::span<const std::uint8_t> answer,
               const ModelExchange& model) {
    constexpr std::size_t kSize = CORVEX_READ_BUFFER_SIZE;
    auto buffer = ExactBuffer(kSize, 0);
    Prepare(buffer.get(), kSize, shape);
    auto before = ExactBuffer(kSize, 0);
    std::memcpy(before.get(), buffer.get(), kSize);

    CorvexSession session(answer);
    const std::int32_t result = rf_read(session.Handle(), block, buffer.get());
    if ((shape & 0x80) != 0) {
        FUZZ_CHECK(result == CORVEX_BAD_BUFFER);
        FUZZ_CHECK(session.Fake().LineWrites().empty());
    } else {
        FUZZ_CHECK(result == (ExpectBlock(model) ? CORVEX_OK : CORVEX_FAILED));
    }
    if (result != CORVEX_OK) {
        FUZZ_CHECK(std::memcmp(buffer.get(), before.get(), kSize) == 0);
        return;
    }
    FUZZ_CHECK(std::memcmp(buffer.get(), model.data.data(), 16) == 0);
    FUZZ_CHECK(buffer[16] == 0);
}

void CheckReadHex(std::uint8_t block, std::uint8_t shape, std::span<const std::uint8_t> answer,
                  const ModelExchange& model) {
    constexpr std::size_t kSize = CORVEX_READ_HEX_BUFFER_SIZE;
    auto buffer = ExactBuffer(kSize, 0);
    Prepare(buffer.get(), kSize, shape);
    auto before = ExactBuffer(kSize, 0);
    std::memcpy(before.get(), buffer.get(), kSize);
    char* text = reinterpret_cast<char*>(buffer.get());

    CorvexSession session(answer);
    const std::int32_t result = rf_read_hex(session.Handle(), block, text);
    if ((shape & 0x80) != 0) {
        FUZZ_CHECK(result == CORVEX_BAD_BUFFER);
        FUZZ_CHECK(session.Fake().LineWrites().empty());
    } else {
        FUZZ_CHECK(result == (ExpectBlock(model) ? CORVEX_OK : CORVEX_FAILED));
    }
    if (result != CORVEX_OK) {
        FUZZ_CHECK(std::memcmp(buffer.get(), before.get(), kSize) == 0);
        return;
    }
    for (std::size_t i = 0; i < 16; ++i) {
        FUZZ_CHECK(text[2 * i] == kUpperDigits[model.data[i] >> 4]);
        FUZZ_CHECK(text[2 * i + 1] == kUpperDigits[model.data[i] & 0x0F]);
    }
    FUZZ_CHECK(text[32] == 0 && text[33] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::span<const std::uint8_t> answer(data + 2, size - 2);
    const ModelExchange model = rfenc::fuzz::ModelExchangeReply(answer);
    CheckRead(data[0], data[1], answer, model);
    CheckReadHex(data[0], data[1], answer, model);
    return 0;
}
