// SPDX-License-Identifier: MIT
// The serial encoder emulator's protocol core: command frames in, reply frames out.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "corvex/frames.h"
#include "emulator/serial_protocol.h"

namespace {

using rfenc::emu::Bytes;
using rfenc::emu::SerialEncoderCore;

// A command frame as the library encodes it.
Bytes Frame(std::uint8_t code, const Bytes& payload = {}) {
    rfenc::corvex::CommandRecord record;
    record.SetCode(code);
    std::copy(payload.begin(), payload.end(), record.Payload());
    const std::uint8_t length = rfenc::corvex::EncodeCommand(record);
    return Bytes(record.bytes.begin(), record.bytes.begin() + length);
}

// A core with sector 1 authenticated with the transport key, so that block 4 reads and writes.
SerialEncoderCore AuthenticatedCore() {
    SerialEncoderCore core;
    core.Feed(Frame(4, {0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    core.Feed(Frame(6, {0x10}));
    return core;
}

void FeedEach(benchmark::State& state, const Bytes& frame, bool byteByByte) {
    SerialEncoderCore core = AuthenticatedCore();
    std::size_t replies = 0;
    for (auto _ : state) {
        if (byteByByte) {
            for (std::uint8_t b : frame) {
                replies += core.Feed({&b, 1}).size();
            }
        } else {
            replies += core.Feed(frame).size();
        }
    }
    benchmark::DoNotOptimize(replies);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(frame.size()));
}

void BM_ReadBlockFrame(benchmark::State& state) {
    FeedEach(state, Frame(2, {4}), false);
}
BENCHMARK(BM_ReadBlockFrame);

void BM_ReadBlockFrameByteByByte(benchmark::State& state) {
    FeedEach(state, Frame(2, {4}), true);
}
BENCHMARK(BM_ReadBlockFrameByteByByte);

void BM_WriteBlockFrame(benchmark::State& state) {
    Bytes payload{4};
    for (std::uint8_t i = 0; i < 16; ++i) {
        payload.push_back(static_cast<std::uint8_t>(0x21 + i));
    }
    FeedEach(state, Frame(3, payload), false);
}
BENCHMARK(BM_WriteBlockFrame);

void BM_StatusFrame(benchmark::State& state) {
    FeedEach(state, Frame(8), false);
}
BENCHMARK(BM_StatusFrame);

// Line noise with no frame in it: thrown away byte by byte.
void BM_Noise(benchmark::State& state) {
    const Bytes noise(64, 0xEE);
    FeedEach(state, noise, false);
}
BENCHMARK(BM_Noise);

}  // namespace
