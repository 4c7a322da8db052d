// SPDX-License-Identifier: MIT
// The serial encoder emulator's protocol core fed arbitrary byte streams.
//
// Input: byte 0 bit 0 picks the stream: raw bytes, or command records (code byte and payload
// bytes) encoded by the library's EncodeCommand with raw bytes mixed in, which reaches the card
// logic. Bytes 1-4 give the sizes of the pieces the stream arrives in.
// Invariants: no crash; every reply is a well-formed frame (marker, length byte = frame size and
// at most 127, a kind of the protocol, upper-case hex digits, check = 255 minus the data sum) that
// the library's DecodeReply accepts with the same data; the replies, counters, clock and card do
// not depend on how the stream is split.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "corvex/frames.h"
#include "emulator/serial_protocol.h"
#include "fuzz/fuzz_check.h"

namespace {

using rfenc::emu::Bytes;
using rfenc::emu::Reply;
using rfenc::emu::SerialEncoderCore;

std::optional<std::uint8_t> DigitValue(std::uint8_t c) {
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint8_t>(c - 'A' + 10);
    }
    return std::nullopt;
}

void CheckReply(const Bytes& frame) {
    FUZZ_CHECK(frame.size() >= 5 && frame.size() <= 127 && frame.size() % 2 == 1);
    FUZZ_CHECK(frame[0] == rfenc::emu::kFrameMarker);
    FUZZ_CHECK(frame[1] == frame.size());
    FUZZ_CHECK(frame[2] >= rfenc::emu::kKindCard && frame[2] <= rfenc::emu::kKindHalted);
    std::vector<std::uint8_t> data;
    for (std::size_t i = 3; i + 1 < frame.size(); i += 2) {
        const auto high = DigitValue(frame[i]);
        const auto low = DigitValue(frame[i + 1]);
        FUZZ_CHECK(high && low);
        data.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
    }
    const std::uint8_t check = data.back();
    data.pop_back();
    unsigned sum = 0;
    for (std::uint8_t d : data) {
        sum += d;
    }
    FUZZ_CHECK(check == static_cast<std::uint8_t>(255 - (sum & 0xFF)));

    // As the library stores and decodes it.
    rfenc::corvex::ReplyRecord record;
    record.bytes[0] = static_cast<std::uint8_t>((frame[1] & 0x7F) - 1);
    record.bytes[1] = static_cast<std::uint8_t>(frame[2] & 0x7F);
    std::copy(frame.begin() + 3, frame.end(), record.bytes.begin() + 2);
    FUZZ_CHECK(rfenc::corvex::DecodeReply(record) == 1);
    FUZZ_CHECK(record.DataCount() == data.size());
    FUZZ_CHECK(std::equal(data.begin(), data.end(), record.Data()));
}

Bytes StructuredStream(FuzzedDataProvider& in) {
    Bytes stream;
    while (in.remaining_bytes() > 0) {
        const std::uint8_t selector = in.ConsumeIntegral<std::uint8_t>();
        if ((selector & 0xE0) == 0xE0) {  // a few raw bytes between frames
            const Bytes raw = in.ConsumeBytes<std::uint8_t>(selector & 0x07);
            stream.insert(stream.end(), raw.begin(), raw.end());
            continue;
        }
        rfenc::corvex::CommandRecord record;
        record.SetCode(static_cast<std::uint8_t>(1 + selector % 9));
        const Bytes payload = in.ConsumeBytes<std::uint8_t>(17);
        std::copy(payload.begin(), payload.end(), record.Payload());
        if ((selector & 0xE0) == 0xC0 && !payload.empty()) {
            // Small block and sector numbers, so that reads and writes hit the card.
            record.Payload()[0] = static_cast<std::uint8_t>(payload[0] % 64);
        }
        const std::uint8_t length = rfenc::corvex::EncodeCommand(record);
        stream.insert(stream.end(), record.bytes.begin(), record.bytes.begin() + length);
    }
    return stream;
}

std::vector<Bytes> Frames(const std::vector<Reply>& replies) {
    std::vector<Bytes> frames;
    for (const Reply& reply : replies) {
        frames.push_back(reply.bytes);
    }
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const bool structured = in.ConsumeBool();
    const Bytes pieces = in.ConsumeBytes<std::uint8_t>(4);
    const Bytes stream =
        structured ? StructuredStream(in) : in.ConsumeRemainingBytes<std::uint8_t>();

    SerialEncoderCore whole;
    const std::vector<Bytes> replies = Frames(whole.Feed(stream));
    for (const Bytes& frame : replies) {
        CheckReply(frame);
    }
    FUZZ_CHECK(whole.Counters().replies == replies.size());
    FUZZ_CHECK(replies.size() <= whole.Counters().commands);

    SerialEncoderCore split;
    std::vector<Bytes> splitReplies;
    std::size_t at = 0;
    for (std::size_t k = 0; at < stream.size(); ++k) {
        const std::size_t piece = pieces.empty() ? 1 : pieces[k % pieces.size()] % 41 + 1u;
        const std::size_t count = std::min(piece, stream.size() - at);
        const auto out = Frames(split.Feed(std::span(stream).subspan(at, count)));
        splitReplies.insert(splitReplies.end(), out.begin(), out.end());
        at += count;
    }
    FUZZ_CHECK(splitReplies == replies);
    FUZZ_CHECK(split.Counters().commands == whole.Counters().commands);
    FUZZ_CHECK(split.Counters().beeps == whole.Counters().beeps);
    FUZZ_CHECK(split.Counters().clockSets == whole.Counters().clockSets);
    FUZZ_CHECK(split.Clock() == whole.Clock());
    FUZZ_CHECK(split.GetEncoder().GetCard().Image() == whole.GetEncoder().GetCard().Image());
    return 0;
}
