// SPDX-License-Identifier: MIT
// EncodeCommand on arbitrary 128-byte command records.
//
// Invariants: the length is the one of the code (0 outside 1..9); byte 0 becomes 0x10 and no
// byte past the frame changes; every frame byte after the marker has even parity in frames of up
// to 32 bytes and bit 7 clear in the 39-byte frame; the length byte and code are right; the rest
// are upper-case hex digits that decode to the payload and its check (255 minus the sum; for
// codes 2 and 6 the complement of the byte); and the emulator's parser reads the same command
// back from the frame.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "corvex/frames.h"
#include "emulator/serial_protocol.h"
#include "fuzz/fuzz_check.h"

namespace {

using rfenc::corvex::CommandRecord;

// Frame length and payload size of each code; 0 for no frame.
struct Shape {
    std::uint8_t length;
    std::size_t payload;
};

Shape ShapeOf(std::uint8_t code) {
    switch (code) {
        case 1:
        case 5:
        case 7:
        case 8:
            return {3, 0};
        case 2:
        case 6:
            return {7, 1};
        case 3:
            return {39, 17};
        case 4:
            return {19, 7};
        case 9:
            return {17, 6};
        default:
            return {0, 0};
    }
}

std::optional<std::uint8_t> DigitValue(std::uint8_t c) {
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint8_t>(c - 'A' + 10);
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CommandRecord record;
    std::copy_n(data, std::min(size, record.bytes.size()), record.bytes.begin());
    const CommandRecord before = record;
    const auto code = static_cast<std::uint8_t>(before.bytes[1] & 0x1F);
    const Shape shape = ShapeOf(code);

    const std::uint8_t length = rfenc::corvex::EncodeCommand(record);
    const std::uint8_t* frame = record.bytes.data();
    FUZZ_CHECK(length == shape.length);
    FUZZ_CHECK(frame[0] == 0x10);
    const std::size_t firstUnchanged = std::max<std::size_t>(length, 1);
    FUZZ_CHECK(std::equal(frame + firstUnchanged, frame + record.bytes.size(),
                          before.bytes.data() + firstUnchanged));
    if (length == 0) {
        return 0;
    }

    std::vector<std::uint8_t> text;  // the frame after the marker, parity bit removed
    for (std::size_t i = 1; i < length; ++i) {
        if (length <= 32) {
            FUZZ_CHECK(std::popcount(frame[i]) % 2 == 0);
        } else {
            FUZZ_CHECK((frame[i] & 0x80) == 0);
        }
        text.push_back(static_cast<std::uint8_t>(frame[i] & 0x7F));
    }
    FUZZ_CHECK(text[0] == length);
    FUZZ_CHECK(text[1] == code);

    std::vector<std::uint8_t> decoded;
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
        const auto high = DigitValue(text[i]);
        const auto low = DigitValue(text[i + 1]);
        FUZZ_CHECK(high && low);
        decoded.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
    }
    const std::span<const std::uint8_t> payload(before.bytes.data() + 2, shape.payload);
    if (shape.payload == 0) {
        FUZZ_CHECK(decoded.empty());
    } else {
        unsigned sum = 0;
        for (std::uint8_t p : payload) {
            sum += p;
        }
        FUZZ_CHECK(decoded.size() == shape.payload + 1);
        FUZZ_CHECK(std::equal(payload.begin(), payload.end(), decoded.begin()));
        FUZZ_CHECK(decoded.back() == static_cast<std::uint8_t>(255 - (sum & 0xFF)));
    }

    const auto parsed = rfenc::emu::ParseSerialCommand(std::span(frame, length));
    FUZZ_CHECK(parsed.has_value());
    FUZZ_CHECK(parsed->code == code);
    FUZZ_CHECK(
        std::equal(payload.begin(), payload.end(), parsed->payload.begin(), parsed->payload.end()));
    return 0;
}
