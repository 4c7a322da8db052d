// SPDX-License-Identifier: MIT
// A scripted encoder with a card on the fake OS layer, for the tests of late and lost replies: it
// answers detection, block reads and block writes in order, each reply 2 ms after its command
// unless its fate says otherwise. A late reply holds up the ones behind it, as on a serial line.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>

#include "tests/common/late_replies.h"
#include "tests/corvex/corvex_fixture.h"

namespace corvex_test {

using late_replies::BlockBytes;
using late_replies::kKeyA;
using late_replies::kKeyB;
using late_replies::Late;
using late_replies::Lost;
using late_replies::ReplyFate;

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
    auto queue = std::make_shared<late_replies::Fates>(std::move(fates));
    FakeOs::Get().SetResponder(
        [queue](FakeOs& f, os::Handle p, std::span<const std::uint8_t> written) {
            const Bytes reply = CardReply(written);
            if (reply.empty()) {
                return;
            }
            if (const auto delay = queue->NextDelay()) {
                f.Deliver(p, reply, *delay, 0);
            }
        });
}

}  // namespace corvex_test
