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

#include "tests/pendrel/fake_driver.h"

namespace rfenc::pendrel::test {

using Bytes = std::vector<std::uint8_t>;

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

inline Bytes WithSum(Bytes data) {
    data.push_back(static_cast<std::uint8_t>(std::accumulate(data.begin(), data.end(), 0u)));
    return data;
}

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
    std::iota(data.begin(), data.end(), static_cast<std::uint8_t>(0x40 + block));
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
    auto queue = std::make_shared<std::deque<ReplyFate>>(std::move(fates));
    Fake().responder = [queue](FakeDriver& fake, const Bytes& request) {
        const Bytes reply = CardReply(request);
        if (reply.empty()) {
            return;
        }
        ReplyFate fate;
        if (!queue->empty()) {
            fate = queue->front();
            queue->pop_front();
        }
        if (!fate.lost) {
            fake.Deliver(reply, 2 + fate.lateMs);
        }
    };
}

}  // namespace rfenc::pendrel::test
