// SPDX-License-Identifier: MIT
// Shared pieces of both libraries' tests of late and lost replies: what happens to each reply of
// a scripted encoder, the card it reads from (trailers show both keys, as some cards do), and the
// repros of late replies that once gave a false success.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace late_replies {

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

// The fates of the next replies in order; every later one comes on time.
class Fates {
  public:
    explicit Fates(std::deque<ReplyFate> fates) : fates_(std::move(fates)) {}
    // The delay (after the usual 2 ms) of the next reply, or nothing when it is lost.
    std::optional<std::uint64_t> NextDelay() {
        ReplyFate fate;
        if (!fates_.empty()) {
            fate = fates_.front();
            fates_.pop_front();
        }
        return fate.lost ? std::nullopt : std::optional<std::uint64_t>(2 + fate.lateMs);
    }

  private:
    std::deque<ReplyFate> fates_;
};

inline const Bytes kKeyA{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
inline const Bytes kKeyB{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};

// The 16 bytes the card holds in `block`: a trailer shows both keys, every other block bytes that
// tell it apart.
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

inline bool HoldsKeyB(const Bytes& data) {
    return std::search(data.begin(), data.end(), kKeyB.begin(), kKeyB.end()) != data.end();
}

// A block read or write; block 0 is never written (the card refuses it), so a write of it that
// succeeds took another write's acknowledgement.
struct BlockCall {
    bool write;
    std::uint8_t block;
};

// A late reply to `first`, then `second`, perhaps after rf_exit and rf_init, perhaps with its own
// reply lost. `second` is sound when it fails, or reads the block it asked for.
struct LateReplyRepro {
    const char* name;
    std::vector<std::uint64_t> delays;  // how late the reply to `first` comes
    bool lostNext;
    bool reopen;
    BlockCall first;
    BlockCall second;
};

inline std::deque<ReplyFate> FatesOf(const LateReplyRepro& repro, std::uint64_t delay) {
    std::deque<ReplyFate> fates{Late(delay)};
    if (repro.lostNext) {
        fates.push_back(Lost());
    }
    return fates;
}

inline bool Sound(const BlockCall& call, bool succeeded, const Bytes& data) {
    return !succeeded || (!call.write && data == BlockBytes(call.block));
}

// One library's side of a repro: the scripted encoder's link and the library's calls.
struct ReproLink {
    std::function<void(std::deque<ReplyFate>)> freshCard;  // a fresh fake answering as the card
    std::function<std::intptr_t()> open;                   // rf_init; 0 when it fails
    std::function<void(std::intptr_t)> close;              // rf_exit
    // The call's result, 0 for success; a read fills *data.
    std::function<std::int32_t(std::intptr_t, const BlockCall&, Bytes*)> call;
};

// Plays the repro at each of its delays: the first call fails, the second is sound, key B shows
// neither in what the second read gave nor in the trace the calls wrote (`checkTrace` looks at
// what `traceOf` returns).
inline void PlayRepro(const LateReplyRepro& c, const ReproLink& link,
                      const std::function<std::string(const std::function<void()>&)>& traceOf,
                      const std::function<void(const std::string&)>& checkTrace) {
    for (const std::uint64_t delay : c.delays) {
        link.freshCard(FatesOf(c, delay));
        std::intptr_t handle = link.open();
        ASSERT_NE(handle, 0);
        Bytes data;
        const std::string trace = traceOf([&] {
            EXPECT_NE(link.call(handle, c.first, &data), 0) << c.name << ", delay " << delay;
            if (c.reopen) {
                link.close(handle);
                handle = link.open();
                ASSERT_NE(handle, 0);
            }
            data.clear();
            const bool succeeded = link.call(handle, c.second, &data) == 0;
            EXPECT_TRUE(Sound(c.second, succeeded, data)) << c.name << ", delay " << delay;
        });
        link.close(handle);
        EXPECT_FALSE(HoldsKeyB(data)) << c.name << ", delay " << delay;
        checkTrace(trace);
    }
}

}  // namespace late_replies
