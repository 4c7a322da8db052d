// SPDX-License-Identifier: MIT
// pendrel: request building and the hex text conversions.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <span>

#include "pendrel/hex_text.h"
#include "pendrel/requests.h"

namespace {

using namespace rfenc::pendrel;

// Times the building of requests, the check of a data reply and the conversions between bytes and
// hex text. Each benchmark prepares its input before the loop, so only the call under test is
// timed, and passes values through DoNotOptimize so that the compiler cannot drop the work.
void BM_HeaderRequest(benchmark::State& state) {
    std::uint8_t block = 0;
    for (auto _ : state) {
        auto request = MakeRequest(opcode::kReadBlock, block++);
        benchmark::DoNotOptimize(request);
    }
}
BENCHMARK(BM_HeaderRequest);

void BM_WriteBlockRequest(benchmark::State& state) {
    std::array<std::uint8_t, 16> body{};
    for (std::size_t i = 0; i < body.size(); ++i) {
        // The largest value is 0x11 * 15 = 0xFF, so the cast loses nothing.
        body[i] = static_cast<std::uint8_t>(0x11 * i);
    }
    std::uint8_t block = 0;
    for (auto _ : state) {
        // Makes the compiler assume the body may have changed, so the request is built anew on
        // each pass.
        benchmark::DoNotOptimize(body);
        auto request = MakeRequest(opcode::kWriteBlock, block++, 0x00, body);
        benchmark::DoNotOptimize(request);
    }
}
BENCHMARK(BM_WriteBlockRequest);

void BM_DataCheck(benchmark::State& state) {
    DataReply<16> reply{};
    for (std::size_t i = 0; i < 16; ++i) {
        reply[i] = static_cast<std::uint8_t>(3 * i + 1);
    }
    // The 17th byte holds the sum of the 16 before it, so the check is timed on a matching reply.
    reply[16] = Sum8(std::span(reply).first(16));
    for (auto _ : state) {
        benchmark::DoNotOptimize(reply);
        benchmark::DoNotOptimize(DataCheckMatches(reply));
    }
}
BENCHMARK(BM_DataCheck);

// A block (16 bytes, 32 characters) each way.
void BM_HexToBytes(benchmark::State& state) {
    const char text[] = "00112233445566778899aabbccddeeFF";
    std::array<std::uint8_t, 16> bytes{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(text);
        HexToBytes(text, bytes);
        benchmark::DoNotOptimize(bytes);
    }
    // Counts the 32 characters read, while BM_BytesToHex counts its 16 input bytes; the two rates
    // are not directly comparable.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 32);
}
BENCHMARK(BM_HexToBytes);

void BM_BytesToHex(benchmark::State& state) {
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(0x1F * i);
    }
    // Room for two digits per byte and no terminator.
    std::array<char, 32> text{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(bytes);
        BytesToHex(bytes, text.data());
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 16);
}
BENCHMARK(BM_BytesToHex);

void BM_HasAtLeast(benchmark::State& state) {
    const char key[] = "FFFFFFFFFFFF";
    for (auto _ : state) {
        benchmark::DoNotOptimize(key);
        benchmark::DoNotOptimize(HasAtLeast(key, 12));
    }
}
BENCHMARK(BM_HasAtLeast);

}  // namespace
