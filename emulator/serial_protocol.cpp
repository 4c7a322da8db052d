// SPDX-License-Identifier: MIT
#include "emulator/serial_protocol.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace rfenc::emu {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

std::size_t FrameLengthOf(std::uint8_t code) {
    switch (code) {
        case 1:
        case 5:
        case 7:
        case 8:
            return 3;
        case 2:
        case 6:
            return 7;
        case 9:
            return 17;
        case 4:
            return 19;
        case 3:
            return 39;
        default:
            return 0;
    }
}

bool IsFrameLength(std::size_t length) {
    return length == 3 || length == 7 || length == 17 || length == 19 || length == 39;
}

// Frames of up to 32 bytes carry an even parity bit in bit 7 of each byte after the marker.
bool CarriesParity(std::size_t length) {
    return length <= 32;
}
bool EvenParity(std::uint8_t byte) {
    return std::popcount(byte) % 2 == 0;
}

// The 7-bit value of a frame byte, or nothing if its bit 7 is not what the frame requires.
std::optional<std::uint8_t> FrameByte(std::uint8_t byte, std::size_t frameLength) {
    if (CarriesParity(frameLength) ? !EvenParity(byte) : (byte & 0x80) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(byte & 0x7F);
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

void AppendHex(Bytes& out, std::uint8_t byte) {
    out.push_back(static_cast<std::uint8_t>(kHexDigits[byte >> 4]));
    out.push_back(static_cast<std::uint8_t>(kHexDigits[byte & 0x0F]));
}

std::optional<std::uint8_t> HexByte(std::uint8_t high, std::uint8_t low) {
    auto h = DigitValue(high);
    auto l = DigitValue(low);
    if (!h || !l) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>((*h << 4) | *l);
}

Bytes One(std::uint8_t value) {
    return Bytes{value};
}

}  // namespace

Bytes EncodeSerialReply(std::uint8_t kind, std::span<const std::uint8_t> data) {
    Bytes frame{kFrameMarker, 0, kind};
    for (std::uint8_t byte : data) {
        AppendHex(frame, byte);
    }
    AppendHex(frame, static_cast<std::uint8_t>(0xFF - Sum8(data.data(), data.size())));
    frame[1] = static_cast<std::uint8_t>(frame.size());
    return frame;
}

std::optional<SerialCommand> ParseSerialCommand(std::span<const std::uint8_t> frame) {
    if (frame.size() < 3 || frame[0] != kFrameMarker) {
        return std::nullopt;
    }
    const std::size_t length = frame.size();
    Bytes text;  // the frame after the marker, bit 7 checked and removed
    for (std::size_t i = 1; i < length; ++i) {
        auto value = FrameByte(frame[i], length);
        if (!value) {
            return std::nullopt;
        }
        text.push_back(*value);
    }
    if (text[0] != length || FrameLengthOf(text[1]) != length) {
        return std::nullopt;
    }
    SerialCommand command{text[1], {}};
    Bytes decoded;
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
        auto byte = HexByte(text[i], text[i + 1]);
        if (!byte) {
            return std::nullopt;
        }
        decoded.push_back(*byte);
    }
    if (decoded.empty()) {
        return command;
    }
    // Codes 2 and 6: a byte and its complement. Codes 3, 4, 9: payload and 255 minus its sum.
    // Both are the same rule: the last byte is 255 minus the sum of the ones before it.
    std::uint8_t check = decoded.back();
    decoded.pop_back();
    if (static_cast<std::uint8_t>(0xFF - Sum8(decoded.data(), decoded.size())) != check) {
        return std::nullopt;
    }
    command.payload = std::move(decoded);
    return command;
}

FaultForms SerialFaultForms() {
    FaultForms forms;
    forms.corrupt = [](Bytes& frame) {
        if (frame.size() < 5) {
            return;
        }
        // The host accepts a reply when (data sum AND check) is 0. Check FF fails that unless the
        // data sum is 0; then the last data byte becomes 01 so that the sum is not 0 either.
        std::size_t checkAt = frame.size() - 2;
        unsigned sum = 0;
        for (std::size_t i = 3; i + 1 < checkAt; i += 2) {
            sum += HexByte(frame[i], frame[i + 1]).value_or(0);
        }
        if ((sum & 0xFF) == 0 && checkAt >= 5) {
            frame[checkAt - 2] = '0';
            frame[checkAt - 1] = '1';
        }
        frame[checkAt] = 'F';
        frame[checkAt + 1] = 'F';
    };
    forms.wrongKind = [](Bytes& frame, const Fault& fault) {
        if (frame.size() >= 3) {
            frame[2] = static_cast<std::uint8_t>(fault.value & 0x7F);
        }
    };
    return forms;
}

SerialEncoderCore::SerialEncoderCore(Encoder encoder, FaultPlan faults)
    : encoder_(std::move(encoder)), faults_(std::move(faults)), forms_(SerialFaultForms()) {}

bool SerialEncoderCore::TakeCardWritten() {
    return std::exchange(cardWritten_, false);
}

// Finds the next complete candidate frame at the start of pending_, throwing away what cannot
// start one. Nothing when more bytes are needed.
std::optional<std::size_t> SerialEncoderCore::NextFrameLength() {
    for (;;) {
        auto marker = std::find(pending_.begin(), pending_.end(), kFrameMarker);
        if (marker != pending_.begin()) {
            ++counters_.malformed;  // bytes that belong to no frame
            pending_.erase(pending_.begin(), marker);
        }
        if (pending_.size() < 2) {
            return std::nullopt;
        }
        std::size_t length = pending_[1] & 0x7Fu;
        if (!IsFrameLength(length) || !FrameByte(pending_[1], length)) {
            ++counters_.malformed;
            pending_.erase(pending_.begin());
            continue;
        }
        // No valid frame holds 0x10 after its marker: a new marker means this frame was cut off.
        std::size_t seen = std::min(length, pending_.size());
        auto next = std::find(pending_.begin() + 1,
                              pending_.begin() + static_cast<std::ptrdiff_t>(seen), kFrameMarker);
        if (next != pending_.begin() + static_cast<std::ptrdiff_t>(seen)) {
            ++counters_.malformed;
            pending_.erase(pending_.begin(), next);
            continue;
        }
        if (pending_.size() < length) {
            return std::nullopt;
        }
        return length;
    }
}

std::vector<Reply> SerialEncoderCore::Feed(std::span<const std::uint8_t> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::vector<Reply> replies;
    while (auto length = NextFrameLength()) {
        auto frameEnd = pending_.begin() + static_cast<std::ptrdiff_t>(*length);
        auto command = ParseSerialCommand(std::span(pending_.data(), *length));
        if (!command) {
            ++counters_.malformed;
            pending_.erase(pending_.begin());
            continue;
        }
        pending_.erase(pending_.begin(), frameEnd);
        ++counters_.commands;
        auto frame = Handle(*command);
        if (!frame) {
            continue;
        }
        Reply reply{std::move(*frame), {}};
        faults_.Apply(++counters_.replies, reply, forms_);
        replies.push_back(std::move(reply));
    }
    return replies;
}

std::optional<Bytes> SerialEncoderCore::Handle(const SerialCommand& command) {
    const Bytes& p = command.payload;
    switch (command.code) {
        case 1: {
            auto serial = encoder_.DetectCard();
            return serial ? EncodeSerialReply(kKindCard, *serial)
                          : EncodeSerialReply(kKindNoCard, One(0));
        }
        case 2: {
            auto block = encoder_.Read(p[0]);
            return block ? EncodeSerialReply(kKindBlock, *block)
                         : EncodeSerialReply(kKindReadRefused, One(0));
        }
        case 3: {
            Block data{};
            std::copy(p.begin() + 1, p.begin() + 17, data.begin());
            bool written = encoder_.Write(p[0], data);
            cardWritten_ = cardWritten_ || written;
            return EncodeSerialReply(kKindWritten, One(written ? 1 : 0));
        }
        case 4: {
            Key key{};
            std::copy(p.begin() + 1, p.begin() + 7, key.begin());
            bool loaded = encoder_.LoadKey(p[0] >> 4, KeyTypeFromSelector(p[0] & 0x0F), key);
            return EncodeSerialReply(kKindKeyLoaded, One(loaded ? 1 : 0));
        }
        case 5:
            ++counters_.beeps;
            return std::nullopt;  // the host reads nothing after a beep
        case 6: {
            bool ok = encoder_.Authenticate(p[0] >> 4, KeyTypeFromSelector(p[0] & 0x0F));
            return EncodeSerialReply(kKindAuthenticated, One(ok ? 1 : 0));
        }
        case 7:
            return EncodeSerialReply(kKindHalted, One(encoder_.Halt() ? 1 : 0));
        case 8: {
            const std::array<std::uint8_t, 5> status{kSerialFirmwareVersion, clock_[1], clock_[2],
                                                     clock_[4], clock_[5]};
            return EncodeSerialReply(kKindStatus, status);
        }
        case 9:
            std::copy(p.begin(), p.begin() + 6, clock_.begin());
            ++counters_.clockSets;
            return std::nullopt;  // no reply: the host's 3-byte read simply times out
        default:
            return std::nullopt;
    }
}

}  // namespace rfenc::emu
