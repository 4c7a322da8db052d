// SPDX-License-Identifier: MIT
// getdata and senddata of the COM-port device on the scripted OS layer, with arbitrary lengths
// (negative ones included), frame contents and device bytes at arbitrary times.
//
// Every caller buffer is a heap block of exactly the documented size, so ASan reports any byte
// stored or read outside it. Further invariants: a negative length that is used gives 2 with
// nothing touched, sent or read; the result is one of 0, 2, 3, 4; the checksums land where
// documented and the caller's frame bytes stay; the bytes on the line are the frames (first byte
// through its own handle); getdata's 0 means a reply whose checksum matches, acknowledged with 02
// 4F, and 4 a mismatch; senddata's 0 means the device answered 02 4F.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "include/pendrel.h"
#include "platform/fake/fake_os.h"

namespace {

using rfenc::fake::FakeOs;
using rfenc::fuzz::ExactBuffer;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kUntouched = 0xEE;
constexpr std::size_t kNegativeBufferSize = 4;  // what a caller passing a negative length holds

std::uint8_t Sum8(const std::uint8_t* bytes, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += bytes[i];
    }
    return static_cast<std::uint8_t>(sum);
}

// A length: mostly small, sometimes any negative value.
std::int32_t Length(FuzzedDataProvider& in) {
    const auto raw = in.ConsumeIntegral<std::int32_t>();
    return raw < 0 && (raw & 0x100) != 0 ? raw : static_cast<std::int32_t>((raw & 0x7FFFFFFF) % 40);
}

struct Device {
    intptr_t port = -1;
    intptr_t firstByte = -1;

    explicit Device(FuzzedDataProvider& in) {
        FakeOs::Get().Reset();
        port = initC(0, 0);
        firstByte = initC(1, 0);
        FUZZ_CHECK(port != -1 && firstByte != -1);
        // From 1 ms on: bytes already waiting when an exchange starts are thrown away.
        const auto delay = in.ConsumeIntegralInRange<std::uint64_t>(1, 4000);
        const auto gap = in.ConsumeIntegralInRange<std::uint64_t>(0, 2000);
        sends = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 48));
        FakeOs::Get().Deliver(Handle(port), sends, delay, gap);
        FakeOs::Get().ClearCalls();
    }
    static rfenc::os::Handle Handle(intptr_t value) {
        return reinterpret_cast<rfenc::os::Handle>(value);
    }
    // Bytes written through `handle`, in order.
    Bytes WrittenThrough(intptr_t handle) const {
        Bytes out;
        for (const auto& write : FakeOs::Get().LineWrites()) {
            if (write.handle == Handle(handle)) {
                out.insert(out.end(), write.bytes.begin(), write.bytes.end());
            }
        }
        return out;
    }
    static bool NothingHappened() {
        return FakeOs::Get().LineWrites().empty() &&
               FakeOs::Get().Count(rfenc::fake::Op::ReadFile) == 0;
    }

    Bytes sends;  // what the device sends, whenever it is asked
};

void FuzzGetData(FuzzedDataProvider& in) {
    const std::int32_t requestLength = Length(in);
    const std::int32_t replyLength = Length(in);
    const std::size_t requestSize =
        requestLength < 0 ? kNegativeBufferSize : static_cast<std::size_t>(requestLength) + 1;
    const std::size_t replySize = replyLength < 0    ? kNegativeBufferSize
                                  : replyLength == 0 ? 0
                                                     : static_cast<std::size_t>(replyLength) + 1;
    auto request = ExactBuffer(requestSize, kUntouched);
    const Bytes content = in.ConsumeBytes<std::uint8_t>(requestSize);
    std::copy(content.begin(), content.end(), request.get());
    const Bytes requestBefore(request.get(), request.get() + requestSize);
    auto reply = ExactBuffer(replySize, kUntouched);
    const Device device(in);

    const std::int32_t result = getdata(requestLength, request.get(), replyLength, reply.get(),
                                        device.firstByte, device.port);
    FUZZ_CHECK(result == 0 || result == 2 || result == 3 || result == 4);
    if (requestLength < 0 || replyLength < 0) {
        FUZZ_CHECK(result == 2);
        FUZZ_CHECK(std::equal(requestBefore.begin(), requestBefore.end(), request.get()));
        FUZZ_CHECK(std::all_of(reply.get(), reply.get() + replySize,
                               [](std::uint8_t b) { return b == kUntouched; }));
        FUZZ_CHECK(Device::NothingHappened());
        return;
    }
    const auto n = static_cast<std::size_t>(requestLength);
    FUZZ_CHECK(std::equal(requestBefore.begin(), requestBefore.begin() + static_cast<long>(n),
                          request.get()));
    FUZZ_CHECK(request[n] == Sum8(request.get(), n));
    const Bytes first = device.WrittenThrough(device.firstByte);
    const Bytes rest = device.WrittenThrough(device.port);
    if (n == 0) {
        FUZZ_CHECK(first.empty());
    } else {
        FUZZ_CHECK(first.size() == 1 && first[0] == request[0]);
        FUZZ_CHECK(rest.size() >= n &&
                   std::equal(request.get() + 1, request.get() + n + 1, rest.begin()));
    }
    const std::size_t requestOnLine = n;  // the bytes after the first one, checksum included
    if (replyLength == 0) {
        FUZZ_CHECK(result == 0);
        FUZZ_CHECK(FakeOs::Get().Count(rfenc::fake::Op::ReadFile) == 0);
        FUZZ_CHECK(rest.size() == requestOnLine);
        return;
    }
    const auto m = static_cast<std::size_t>(replyLength);
    if (result == 0 || result == 4) {
        FUZZ_CHECK(device.sends.size() >= m + 1);
        FUZZ_CHECK(std::equal(reply.get(), reply.get() + m + 1, device.sends.begin()));
        FUZZ_CHECK((reply[m] == Sum8(reply.get(), m)) == (result == 0));
    }
    if (result == 0) {
        FUZZ_CHECK(rest.size() == requestOnLine + 2);
        FUZZ_CHECK(rest[requestOnLine] == 0x02 && rest[requestOnLine + 1] == 0x4F);
    } else {
        FUZZ_CHECK(rest.size() == requestOnLine);  // no acknowledgement after a failure
    }
}

void FuzzSendData(FuzzedDataProvider& in) {
    const std::int32_t headerLength = Length(in);
    const std::int32_t dataLength = Length(in);
    const bool fixedBlock = in.ConsumeBool();
    const std::size_t headerSize =
        headerLength < 0 ? kNegativeBufferSize
                         : std::max<std::size_t>(static_cast<std::size_t>(headerLength) + 1, 2);
    auto header = ExactBuffer(headerSize, kUntouched);
    const Bytes headerContent = in.ConsumeBytes<std::uint8_t>(headerSize);
    std::copy(headerContent.begin(), headerContent.end(), header.get());
    if (fixedBlock) {
        header[1] = 0xC5;
    } else if (header[1] == 0xC5) {
        header[1] = 0xC4;
    }
    const Bytes headerBefore(header.get(), header.get() + headerSize);

    // With header byte 1 at 0xC5 the block has its fixed length whatever dataLength says.
    const bool negative = headerLength < 0 || (!fixedBlock && dataLength < 0);
    const std::size_t blockLength = fixedBlock ? 10 : static_cast<std::size_t>(dataLength);
    const std::size_t dataSize = negative ? kNegativeBufferSize : blockLength + 1;
    auto data = ExactBuffer(dataSize, kUntouched);
    const Bytes dataContent = in.ConsumeBytes<std::uint8_t>(dataSize);
    std::copy(dataContent.begin(), dataContent.end(), data.get());
    const Bytes dataBefore(data.get(), data.get() + dataSize);
    const Device device(in);

    const std::int32_t result =
        senddata(headerLength, header.get(), dataLength, data.get(), device.firstByte, device.port);
    FUZZ_CHECK(result == 0 || result == 2 || result == 3 || result == 4);
    if (negative) {
        FUZZ_CHECK(result == 2);
        FUZZ_CHECK(std::equal(headerBefore.begin(), headerBefore.end(), header.get()));
        FUZZ_CHECK(std::equal(dataBefore.begin(), dataBefore.end(), data.get()));
        FUZZ_CHECK(Device::NothingHappened());
        return;
    }
    const auto h = static_cast<std::size_t>(headerLength);
    const std::uint8_t headerSum = Sum8(headerBefore.data(), h);
    FUZZ_CHECK(std::equal(headerBefore.begin(), headerBefore.begin() + static_cast<long>(h),
                          header.get()));
    FUZZ_CHECK(header[h] == headerSum);
    Bytes block(dataBefore.begin(), dataBefore.begin() + static_cast<long>(blockLength));
    block.push_back(Sum8(block.data(), blockLength));

    Bytes expectedOnPort;
    if (h != 0) {
        FUZZ_CHECK(device.WrittenThrough(device.firstByte) == Bytes{headerBefore[0]});
        expectedOnPort.assign(headerBefore.begin() + 1,
                              headerBefore.begin() + static_cast<long>(h));
        expectedOnPort.push_back(headerSum);
    } else {
        FUZZ_CHECK(device.WrittenThrough(device.firstByte).empty());
    }
    if (blockLength == 0) {
        FUZZ_CHECK(result == 0);
        FUZZ_CHECK(data[0] == block[0]);  // the checksum of nothing
        FUZZ_CHECK(device.WrittenThrough(device.port) == expectedOnPort);
        return;
    }
    expectedOnPort.insert(expectedOnPort.end(), block.begin(), block.end());
    FUZZ_CHECK(device.WrittenThrough(device.port) == expectedOnPort);
    // Past the two answer bytes, the block and its checksum stay as sent.
    for (std::size_t i = 2; i < block.size(); ++i) {
        FUZZ_CHECK(data[i] == block[i]);
    }
    if (result == 0 || result == 4) {
        FUZZ_CHECK(device.sends.size() >= 2);
        FUZZ_CHECK(data[0] == device.sends[0] && data[1] == device.sends[1]);
        FUZZ_CHECK((data[0] == 0x02 && data[1] == 0x4F) == (result == 0));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool()) {
        FuzzSendData(in);
    } else {
        FuzzGetData(in);
    }
    return 0;
}
