// SPDX-License-Identifier: MIT
// DecodeReply on arbitrary reply records.
//
// Mode 0: any record. Every byte from index L (= byte 0) on is fenced off, so the decoder may
// neither read nor write past the reply it was given; bytes 0 and 1 stay; the verdict and the
// data bytes agree with the reply format; a record with L <= 2 is left untouched.
// Mode 1: a well-formed reply built from arbitrary data (bit 7 of any byte set at will) always
// passes and decodes back to its data.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "corvex/frames.h"
#include "fuzz/corvex_reply_model.h"
#include "fuzz/fuzz_check.h"

namespace {

using rfenc::corvex::DecodeReply;
using rfenc::corvex::ReplyRecord;
using rfenc::fuzz::Fence;

void ArbitraryRecord(FuzzedDataProvider& in) {
    auto record = std::make_unique<ReplyRecord>();
    const std::vector<std::uint8_t> bytes = in.ConsumeBytes<std::uint8_t>(record->bytes.size());
    std::copy(bytes.begin(), bytes.end(), record->bytes.begin());
    const ReplyRecord before = *record;
    const auto model = rfenc::fuzz::ModelDecodeRecord(before.bytes);

    const std::size_t length = before.bytes[0];
    std::uint8_t* b = record->bytes.data();
    int result = 0;
    {
        const Fence fence(b + std::max<std::size_t>(length, 1), b + record->bytes.size());
        result = DecodeReply(*record);
    }
    FUZZ_CHECK(result == 0 || result == 1);
    FUZZ_CHECK(result == (model.passes ? 1 : 0));
    FUZZ_CHECK(b[0] == before.bytes[0] && b[1] == before.bytes[1]);
    if (length <= 2) {
        FUZZ_CHECK(record->bytes == before.bytes);
        return;
    }
    FUZZ_CHECK(record->DataCount() == model.data.size());
    FUZZ_CHECK(std::equal(model.data.begin(), model.data.end(), record->Data()));
}

constexpr char kDigits[] = "0123456789ABCDEF";

void WellFormedReply(FuzzedDataProvider& in) {
    // n = 2 * data + 2 body bytes must stay within 1..128.
    const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 63);
    const std::vector<std::uint8_t> data = in.ConsumeBytes<std::uint8_t>(count);
    std::vector<std::uint8_t> body;
    unsigned sum = 0;
    for (std::uint8_t d : data) {
        body.push_back(static_cast<std::uint8_t>(kDigits[d >> 4]));
        body.push_back(static_cast<std::uint8_t>(kDigits[d & 0x0F]));
        sum += d;
    }
    const auto check = static_cast<std::uint8_t>(255 - (sum & 0xFF));
    body.push_back(static_cast<std::uint8_t>(kDigits[check >> 4]));
    body.push_back(static_cast<std::uint8_t>(kDigits[check & 0x0F]));
    for (std::uint8_t& c : body) {
        if (in.ConsumeBool()) {
            c |= 0x80;  // bit 7 of a reply byte means nothing
        }
    }

    auto record = std::make_unique<ReplyRecord>();
    std::uint8_t* b = record->bytes.data();
    const std::size_t length = body.size() + 2;
    b[0] = static_cast<std::uint8_t>(length);
    b[1] = in.ConsumeIntegral<std::uint8_t>() & 0x7F;
    std::memcpy(b + 2, body.data(), body.size());
    int result = 0;
    {
        const Fence fence(b + length, b + record->bytes.size());
        result = DecodeReply(*record);
    }
    FUZZ_CHECK(result == 1);
    FUZZ_CHECK(record->DataCount() == data.size());
    FUZZ_CHECK(std::equal(data.begin(), data.end(), record->Data()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool()) {
        WellFormedReply(in);
    } else {
        ArbitraryRecord(in);
    }
    return 0;
}
