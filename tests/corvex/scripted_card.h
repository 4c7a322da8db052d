// SPDX-License-Identifier: MIT
// A scripted encoder with a card on the fake OS layer, for the tests of late and lost replies: it
// answers detection, block reads and block writes in order, each reply 2 ms after its command
// unless its fate says otherwise. A late reply holds up the ones behind it, as on a serial line.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>

#include "tests/corvex/corvex_fixture.h"

namespace corvex_test {

// What happens to one reply, in the order the replies go out.
struct ReplyFate {
    std::uint64_t lateMs = 0;
    bool lost = false;
};
inline ReplyFate Late(std::uint64_t ms) {
    return {ms, false};
}
inline ReplyFate Lost() {
    return {0, true};
}

const Bytes kKeyA{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
const Bytes kKeyB{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};

// The 16 bytes the card holds in `block`: a trailer shows both keys (as some cards do), every
// other block bytes that tell it apart.
inline Bytes BlockBytes(std::uint8_t block) {
    if (block % 4 == 3) {
        Bytes trailer = kKeyA;
        trailer.insert(trailer.end(), {0xFF, 0x07, 0x80, 0x69});
        trailer.insert(trailer.end(), kKeyB.begin(), kKeyB.end());
        return trailer;
    }
    Bytes data(16);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(0x40 + block + i);
    }
    return data;
}

// The byte a read or write frame (10 len code d d ...) carries first: its two digits, parity off.
inline std::uint8_t FirstPayloadByte(std::span<const std::uint8_t> frame) {
    auto value = [](std::uint8_t c) {
        c &= 0x7F;
        return static_cast<std::uint8_t>(c >= 'A' ? c - 'A' + 10 : c - '0');
    };
    return static_cast<std::uint8_t>(value(frame[3]) * 16 + value(frame[4]));
}

// The reply the card gives a command frame; empty for commands it does not answer here.
inline Bytes CardReply(std::span<const std::uint8_t> frame) {
    switch (frame.size() < 3 ? 0 : frame[2] & 0x1F) {
        case 1:
            return ReplyFrame(2, {0xA1, 0xB2, 0xC3, 0xD4});
        case 2:
            return ReplyFrame(4, BlockBytes(FirstPayloadByte(frame)));
        case 3:  // block 0 holds the serial number and is never written
            return ReplyFrame(6, {static_cast<std::uint8_t>(FirstPayloadByte(frame) == 0 ? 0 : 1)});
        default:
            return {};
    }
}

// Installs the card as the fake's responder; the fates given apply to the next replies in order,
// every later one comes on time.
inline void AnswerAsCard(std::deque<ReplyFate> fates) {
    auto queue = std::make_shared<std::deque<ReplyFate>>(std::move(fates));
    FakeOs::Get().SetResponder(
        [queue](FakeOs& f, os::Handle p, std::span<const std::uint8_t> written) {
            const Bytes reply = CardReply(written);
            if (reply.empty()) {
                return;
            }
            ReplyFate fate;
            if (!queue->empty()) {
                fate = queue->front();
                queue->pop_front();
            }
            if (!fate.lost) {
                f.Deliver(p, reply, 2 + fate.lateMs, 0);
            }
        });
}

}  // namespace corvex_test
