// SPDX-License-Identifier: MIT
// The USB chip's receive side: bytes held until 62 are waiting or the latency timer expires.
#include "emulator/chip_receive_queue.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>

namespace rfenc::emu {
namespace {

using namespace std::chrono_literals;
using TimePoint = ChipReceiveQueue::TimePoint;

const TimePoint kStart{};
constexpr std::chrono::microseconds kByte{190};  // about one byte at 57600 baud

// `count` bytes 0, 1, 2, ... reaching the chip one byte time apart, the first at `first`.
void ArriveBytes(ChipReceiveQueue& queue, std::size_t count, TimePoint first) {
    for (std::size_t i = 0; i < count; ++i) {
        queue.Arrive(static_cast<std::uint8_t>(i), first + i * kByte);
    }
}

TEST(ChipReceiveQueue, AShortReplyReachesTheHostOneTimerPeriodAfterItsFirstByte) {
    ChipReceiveQueue queue(true);
    ASSERT_EQ(queue.latency(), 16ms);
    const TimePoint first = kStart + kByte;
    ArriveBytes(queue, 17, first);

    EXPECT_EQ(queue.Readable(first + 16 * kByte), 0u) << "the whole reply is in the chip";
    EXPECT_EQ(queue.Readable(first + 16ms - 1us), 0u);
    EXPECT_EQ(queue.Readable(first + 16ms), 17u);
    EXPECT_EQ(queue.ReadableAt(16), first + 16ms);
}

TEST(ChipReceiveQueue, AReplyLongerThanTheTimerComesInPieces) {
    ChipReceiveQueue queue(true);
    queue.SetLatency(2ms);
    const TimePoint first = kStart + kByte;
    ArriveBytes(queue, 17, first);

    // The first period takes the bytes that reached the chip within 2 ms of the first (11 of
    // them); the twelfth starts the timer again.
    EXPECT_EQ(queue.Readable(first + 2ms - 1us), 0u);
    EXPECT_EQ(queue.Readable(first + 2ms), 11u);
    const TimePoint twelfth = first + 11 * kByte;
    EXPECT_EQ(queue.Readable(twelfth + 2ms - 1us), 11u);
    EXPECT_EQ(queue.Readable(twelfth + 2ms), 17u);
}

TEST(ChipReceiveQueue, SixtyTwoWaitingBytesGoAtOnce) {
    ChipReceiveQueue queue(true);
    ArriveBytes(queue, 70, kStart);
    const TimePoint sixtySecond = kStart + 61 * kByte;
    EXPECT_EQ(queue.Readable(sixtySecond - 1us), 0u);
    EXPECT_EQ(queue.Readable(sixtySecond), 62u);
    // The rest found the buffer empty again.
    EXPECT_EQ(queue.ReadableAt(62), kStart + 62 * kByte + 16ms);
}

TEST(ChipReceiveQueue, WithoutTheChipModelEveryByteIsReadableOnArrival) {
    ChipReceiveQueue queue(false);
    ArriveBytes(queue, 3, kStart + 1ms);
    EXPECT_EQ(queue.Readable(kStart + 1ms), 1u);
    EXPECT_EQ(queue.Readable(kStart + 1ms + 2 * kByte), 3u);
}

TEST(ChipReceiveQueue, ANewTimerValueHoldsTheNextBytesThatFindTheBufferEmpty) {
    ChipReceiveQueue queue(true);
    queue.Arrive(1, kStart);
    queue.SetLatency(40ms);
    queue.Arrive(2, kStart + 1ms);  // joins the byte already held
    queue.Arrive(3, kStart + 20ms);
    EXPECT_EQ(queue.ReadableAt(0), kStart + 16ms);
    EXPECT_EQ(queue.ReadableAt(1), kStart + 16ms);
    EXPECT_EQ(queue.ReadableAt(2), kStart + 60ms);
}

TEST(ChipReceiveQueue, TakeHandsOutOnlyReadableBytesInOrder) {
    ChipReceiveQueue queue(true);
    queue.SetLatency(2ms);
    ArriveBytes(queue, 3, kStart);
    queue.Arrive(9, kStart + 10ms);
    std::array<std::uint8_t, 8> out{};
    EXPECT_EQ(queue.Take(out.data(), out.size(), kStart + 1ms), 0u);
    EXPECT_EQ(queue.Take(out.data(), 2, kStart + 5ms), 2u);
    EXPECT_EQ(queue.Take(out.data() + 2, out.size(), kStart + 5ms), 1u);
    EXPECT_EQ(queue.Take(out.data() + 3, out.size(), kStart + 12ms), 1u);
    EXPECT_EQ((std::array<std::uint8_t, 4>{out[0], out[1], out[2], out[3]}),
              (std::array<std::uint8_t, 4>{0, 1, 2, 9}));
    EXPECT_EQ(queue.Size(), 0u);
}

TEST(ChipReceiveQueue, PurgeDropsWhatTheChipHoldsAndBytesStillOnTheLineStartAfresh) {
    ChipReceiveQueue queue(true);
    queue.Arrive(0xEE, kStart + 1ms);
    queue.Arrive(0xEE, kStart + 2ms);
    queue.Arrive(0x4F, kStart + 5ms);  // held with the two above until 17 ms
    ASSERT_EQ(queue.ReadableAt(2), kStart + 17ms);

    queue.Purge(kStart + 3ms);
    ASSERT_EQ(queue.Size(), 1u);
    EXPECT_EQ(queue.ReadableAt(0), kStart + 21ms) << "the timer starts with the byte itself";
    std::uint8_t byte = 0;
    EXPECT_EQ(queue.Take(&byte, 1, kStart + 21ms), 1u);
    EXPECT_EQ(byte, 0x4F);
}

}  // namespace
}  // namespace rfenc::emu
