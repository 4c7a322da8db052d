// SPDX-License-Identifier: MIT
// A scripted USB encoder with a card over the fake D2XX driver, for the tests of late and lost
// replies: it answers card detection, key loads, authentication, block reads and block writes in
// order, each reply 2 ms after its request unless its fate says otherwise. A late reply holds up
// the ones behind it, and the device does not forget a reply when the host closes its handle.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <numeric>
#include <vector>

#include "tests/common/late_replies.h"
#include "tests/pendrel/fake_driver.h"

namespace rfenc::pendrel::test {

using Bytes = std::vector<std::uint8_t>;

using late_replies::BlockBytes;
using late_replies::kKeyA;
using late_replies::kKeyB;
using late_replies::Late;
using late_replies::Lost;
using late_replies::ReplyFate;

inline Bytes WithSum(Bytes data) {
    data.push_back(static_cast<std::uint8_t>(std::accumulate(data.begin(), data.end(), 0u)));
    return data;
}

// The card's reply to a request; block 0 is never written.
inline Bytes CardReply(const Bytes& request) {
    switch (request.size() < 5 ? 0 : request[1]) {
        case 0x82:
            return WithSum({0xA1, 0xB2, 0xC3, 0xD4});
        case 0x84:
            return WithSum(BlockBytes(request[2]));
        case 0x85:
            return {0x02, static_cast<std::uint8_t>(request[2] == 0 ? 0x4E : 0x4F)};
        case 0x80:
        case 0x81:
        case 0x83:
            return {0x02, 0x4F};
        default:
            return {};
    }
}

// Installs the card as the fake driver's responder; the fates apply to the next replies in order,
// every later one comes on time.
inline void AnswerAsCard(std::deque<ReplyFate> fates) {
    auto queue = std::make_shared<late_replies::Fates>(std::move(fates));
    Fake().responder = [queue](FakeDriver& fake, const Bytes& request) {
        const Bytes reply = CardReply(request);
        if (reply.empty()) {
            return;
        }
        if (const auto delay = queue->NextDelay()) {
            fake.Deliver(reply, *delay);
        }
    };
}

}  // namespace rfenc::pendrel::test
