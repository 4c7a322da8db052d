// SPDX-License-Identifier: MIT
// corvex: frame encoding and reply decoding, and one whole rf_read on the scripted OS layer.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "corvex/frames.h"
#include "include/corvex.h"
#include "platform/fake/fake_os.h"

namespace {

using rfenc::corvex::CommandRecord;
using rfenc::corvex::ReplyRecord;
using rfenc::fake::FakeOs;

constexpr char kDigits[] = "0123456789ABCDEF";
constexpr std::array<std::uint8_t, 16> kBlock{0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                              0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};

// A kind 4 reply carrying kBlock, as the encoder sends it.
std::vector<std::uint8_t> BlockReply() {
    std::vector<std::uint8_t> frame{0x10, 0, 4};
    unsigned sum = 0;
    for (std::uint8_t b : kBlock) {
        frame.push_back(static_cast<std::uint8_t>(kDigits[b >> 4]));
        frame.push_back(static_cast<std::uint8_t>(kDigits[b & 0x0F]));
        sum += b;
    }
    const auto check = static_cast<std::uint8_t>(255 - (sum & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(kDigits[check >> 4]));
    frame.push_back(static_cast<std::uint8_t>(kDigits[check & 0x0F]));
    frame[1] = static_cast<std::uint8_t>(frame.size());
    return frame;
}

// The command record as an operation fills it.
CommandRecord Filled(std::uint8_t code) {
    CommandRecord record;
    record.SetCode(code);
    record.Payload()[0] = 4;
    for (std::size_t i = 0; i < kBlock.size(); ++i) {
        record.Payload()[1 + i] = kBlock[i];
    }
    return record;
}

void BM_EncodeCommand(benchmark::State& state) {
    const CommandRecord filled = Filled(static_cast<std::uint8_t>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        CommandRecord record = filled;
        bytes += rfenc::corvex::EncodeCommand(record);
        benchmark::DoNotOptimize(record);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
// 7 = halt (3-byte frame), 2 = read (7), 4 = load key (19), 3 = write (39).
BENCHMARK(BM_EncodeCommand)->Arg(7)->Arg(2)->Arg(4)->Arg(3);

void BM_DecodeReply(benchmark::State& state) {
    const std::vector<std::uint8_t> wire = BlockReply();
    ReplyRecord received;
    received.bytes[0] = static_cast<std::uint8_t>(wire[1] - 1);
    received.bytes[1] = wire[2];
    std::copy(wire.begin() + 3, wire.end(), received.bytes.begin() + 2);
    for (auto _ : state) {
        ReplyRecord record = received;
        benchmark::DoNotOptimize(rfenc::corvex::DecodeReply(record));
        benchmark::DoNotOptimize(record);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(wire.size()));
}
BENCHMARK(BM_DecodeReply);

// Opens the link on the fake, with an encoder that answers every command with the block reply.
ReaderHandle OpenAnsweringLink(const std::vector<std::uint8_t>& reply) {
    FakeOs& fake = FakeOs::Get();
    fake.Reset();
    const ReaderHandle handle = rf_init(0, 57600);
    fake.SetResponder([reply](FakeOs& f, rfenc::os::Handle port, std::span<const std::uint8_t>) {
        f.Deliver(port, reply);
    });
    return handle;
}

// The fake records every call; start afresh now and then so that its logs stay small.
constexpr std::int64_t kCallsBeforeReset = 4096;

void BM_RfReadOnFakeOs(benchmark::State& state) {
    const std::vector<std::uint8_t> reply = BlockReply();
    ReaderHandle handle = OpenAnsweringLink(reply);
    std::array<unsigned char, CORVEX_READ_BUFFER_SIZE> buffer{};
    std::int64_t sinceReset = 0;
    for (auto _ : state) {
        buffer.fill(0xFF);
        if (rf_read(handle, 4, buffer.data()) != CORVEX_OK) {
            state.SkipWithError("rf_read failed");
            break;
        }
        benchmark::DoNotOptimize(buffer);
        if (++sinceReset == kCallsBeforeReset) {
            state.PauseTiming();
            rf_exit(handle);
            handle = OpenAnsweringLink(reply);
            sinceReset = 0;
            state.ResumeTiming();
        }
    }
    rf_exit(handle);
}
BENCHMARK(BM_RfReadOnFakeOs);

}  // namespace
