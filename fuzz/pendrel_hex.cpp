// SPDX-License-Identifier: MIT
// The USB library's hex text rules on arbitrary text and bytes, in exact-size heap buffers.
//
// Invariants: BytesToHex writes exactly 2n upper-case digits and HexToBytes reads them back to
// the same bytes; HexToBytes on any text gives (16 * v(high) + v(low)) mod 256 per pair, the same
// for upper and lower case, and touches nothing past 2n characters in and n bytes out;
// HasAtLeast reads no further than the first NUL and answers whether it comes at `length` or later.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "pendrel/hex_text.h"

namespace {

using rfenc::fuzz::ExactBuffer;

std::uint8_t ModelValue(char c) {
    auto code = static_cast<unsigned>(static_cast<unsigned char>(c));
    if (code >= 'a' && code <= 'z') {
        code -= 0x20;
    }
    return static_cast<std::uint8_t>(code < 'A' ? code - 0x30 : code - 0x37);
}

void BytesRoundTrip(FuzzedDataProvider& in) {
    const std::vector<std::uint8_t> bytes = in.ConsumeBytes<std::uint8_t>(64);
    const std::size_t n = bytes.size();
    auto text = ExactBuffer(2 * n, 0xEE);
    char* chars = reinterpret_cast<char*>(text.get());
    rfenc::pendrel::BytesToHex(bytes, chars);
    for (std::size_t i = 0; i < 2 * n; ++i) {
        FUZZ_CHECK((chars[i] >= '0' && chars[i] <= '9') || (chars[i] >= 'A' && chars[i] <= 'F'));
    }
    auto back = ExactBuffer(n, 0xEE);
    rfenc::pendrel::HexToBytes(chars, std::span(back.get(), n));
    FUZZ_CHECK(std::equal(bytes.begin(), bytes.end(), back.get()));
}

void AnyText(FuzzedDataProvider& in) {
    const std::vector<char> input = in.ConsumeBytes<char>(128);
    const std::size_t n = input.size() / 2;
    auto text = ExactBuffer(2 * n, 0);
    std::copy_n(input.begin(), 2 * n, text.get());
    const char* chars = reinterpret_cast<const char*>(text.get());
    auto out = ExactBuffer(n, 0xEE);
    rfenc::pendrel::HexToBytes(chars, std::span(out.get(), n));

    auto flipped = ExactBuffer(2 * n, 0);
    for (std::size_t i = 0; i < 2 * n; ++i) {
        const unsigned char c = text[i];
        flipped[i] =
            static_cast<unsigned char>(std::isupper(c) ? std::tolower(c) : std::toupper(c));
    }
    auto outFlipped = ExactBuffer(n, 0xEE);
    rfenc::pendrel::HexToBytes(reinterpret_cast<const char*>(flipped.get()),
                               std::span(outFlipped.get(), n));
    for (std::size_t i = 0; i < n; ++i) {
        const auto expected =
            static_cast<std::uint8_t>(16 * ModelValue(chars[2 * i]) + ModelValue(chars[2 * i + 1]));
        FUZZ_CHECK(out[i] == expected);
        FUZZ_CHECK(outFlipped[i] == expected);
    }
}

void CountUpToNul(FuzzedDataProvider& in) {
    const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, 300);
    std::vector<char> body = in.ConsumeBytes<char>(200);
    body.push_back('\0');  // the text always ends in the buffer; nothing may be read past it
    auto text = ExactBuffer(body.size(), 0);
    std::copy(body.begin(), body.end(), text.get());
    const auto nul =
        static_cast<std::size_t>(std::find(body.begin(), body.end(), '\0') - body.begin());
    const bool result =
        rfenc::pendrel::HasAtLeast(reinterpret_cast<const char*>(text.get()), length);
    FUZZ_CHECK(result == (nul >= length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0:
            BytesRoundTrip(in);
            break;
        case 1:
            AnyText(in);
            break;
        default:
            CountUpToNul(in);
            break;
    }
    return 0;
}
