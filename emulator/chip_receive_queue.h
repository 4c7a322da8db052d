// SPDX-License-Identifier: MIT
// The receive side of the USB encoder's FTDI chip, as the host sees it: bytes come in from the
// encoder's line and wait in the chip until 62 of them are waiting (a full USB packet) or the
// chip's latency timer expires; then they all reach the host at once.
//
// The timer starts when a byte finds the chip's buffer empty, so a reply shorter than 62 bytes
// reaches the host one latency period after its first byte reached the chip (or in pieces, one
// per period, when the reply takes longer than that on the line). Without holding (no chip model)
// every byte is readable as soon as it is in the chip.
//
// Pure: times are passed in, nothing sleeps.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace rfenc::emu {

class ChipReceiveQueue {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr std::size_t kPacketBytes = 62;
    static constexpr std::chrono::milliseconds kDefaultLatency{16};

    explicit ChipReceiveQueue(bool holding) : holding_(holding) {}

    bool holding() const { return holding_; }
    std::chrono::milliseconds latency() const { return latency_; }
    // Takes effect for bytes that find the buffer empty from now on.
    void SetLatency(std::chrono::milliseconds latency) { latency_ = latency; }

    // A byte reaches the chip; bytes must arrive in order of time.
    void Arrive(std::uint8_t byte, TimePoint inChip);

    // How many bytes the host can read at `now` (in order, from the front).
    std::size_t Readable(TimePoint now) const;
    // Moves up to `count` bytes readable at `now` into out; returns how many.
    std::size_t Take(std::uint8_t* out, std::size_t count, TimePoint now);
    // When the byte at `index` (0 = front) becomes readable; index must be below Size().
    TimePoint ReadableAt(std::size_t index) const { return queue_[index].readable; }
    std::size_t Size() const { return queue_.size(); }

    // Drops every byte that is in the chip or with the host at `now`; bytes still on the line
    // arrive afterwards into an empty buffer.
    void Purge(TimePoint now);

  private:
    struct Entry {
        std::uint8_t byte;
        TimePoint inChip;
        TimePoint readable;
    };

    // Decides when the byte at `index` reaches the host.
    void Hold(std::size_t index);

    bool holding_;
    std::chrono::milliseconds latency_ = kDefaultLatency;
    std::deque<Entry> queue_;
    // The bytes held together at the back of the queue, and when the timer lets them go.
    std::size_t heldCount_ = 0;
    TimePoint heldUntil_{};
};

}  // namespace rfenc::emu
