// SPDX-License-Identifier: MIT
#include "pendrel/usb_receive.h"

#include <algorithm>
#include <array>

#include "pendrel/wire_trace.h"

namespace rfenc::pendrel {

namespace {

// Driver time-outs for the reads below; the write time-out is set again by every transaction.
constexpr std::uint32_t kShortReadMs = 10;
constexpr std::uint32_t kWriteTimeoutMs = 1000;
// A bound on the rounds of each loop: far more than any stale reply needs.
constexpr int kMaxRounds = 16;

// Returns how many bytes arrived. A failed read counts as none, so the loops below end on a driver
// error just as they do on silence. The time-outs stay set on the handle afterwards.
std::uint32_t ReadUnder(const D2xxDriver& driver, FT_HANDLE handle, std::uint32_t timeoutMs,
                        std::uint8_t* buffer, std::uint32_t count) {
    driver.setTimeouts(handle, timeoutMs, kWriteTimeoutMs);
    std::uint32_t received = 0;
    if (driver.read(handle, buffer, count, &received) != FT_OK) {
        return 0;
    }
    // The callers take this many bytes of their buffer as a span, so the count must not exceed the
    // buffer's size.
    return std::min(received, count);
}

}  // namespace

void DiscardReceived(const D2xxDriver& driver, FT_HANDLE handle) {
    if (driver.purge != nullptr) {
        // The purge's status is not looked at; the transaction goes on either way.
        driver.purge(handle, FT_PURGE_RX);
        wire::ReceivePurged();
        return;
    }
    if (driver.getQueueStatus == nullptr) {
        wire::ReceiveNotPurged();
        return;
    }
    std::array<std::uint8_t, 64> scratch{};
    for (int round = 0; round < kMaxRounds; ++round) {
        std::uint32_t waiting = 0;
        if (driver.getQueueStatus(handle, &waiting) != FT_OK || waiting == 0) {
            return;
        }
        // With 100 bytes waiting, the first round takes 64 and the next 36. Sixteen rounds take at
        // most 1024 bytes.
        const auto count = std::min<std::uint32_t>(waiting, scratch.size());
        const std::uint32_t got = ReadUnder(driver, handle, kShortReadMs, scratch.data(), count);
        if (got == 0) {
            return;
        }
        wire::Discarded("waiting before the request", std::span(scratch).first(got));
    }
}

void WaitOutLateReplies(const D2xxDriver& driver, FT_HANDLE handle, std::uint64_t lateUntilMs) {
    std::array<std::uint8_t, 64> scratch{};
    // Each round either fills the scratch buffer or waits until the window is over and then for
    // a quiet line; a read that the driver ends early only costs a round.
    for (int round = 0; round < kMaxRounds; ++round) {
        const std::uint64_t now = LinkClockMs();
        const std::uint64_t windowLeft = lateUntilMs > now ? lateUntilMs - now : 0;
        const auto timeoutMs = static_cast<std::uint32_t>(
            windowLeft > kQuietLineMs ? windowLeft : std::uint64_t{kQuietLineMs});
        const std::uint32_t got =
            ReadUnder(driver, handle, timeoutMs, scratch.data(), scratch.size());
        if (got != 0) {
            wire::Discarded("out of step: waiting out the late window and for a quiet line",
                            std::span(scratch).first(got));
        } else if (windowLeft <= kQuietLineMs) {
            return;
        }
    }
}

bool ByteArrivesWithin(const D2xxDriver& driver, FT_HANDLE handle, std::uint32_t ms) {
    std::uint8_t byte = 0;
    // The byte is not handed back. UsbTransact fails the transaction when one arrives, so nobody
    // needs its value.
    return ReadUnder(driver, handle, ms, &byte, 1) == 1;
}

bool BytesWaiting(const D2xxDriver& driver, FT_HANDLE handle) {
    std::uint32_t waiting = 0;
    return driver.getQueueStatus != nullptr && driver.getQueueStatus(handle, &waiting) == FT_OK &&
           waiting != 0;
}

}  // namespace rfenc::pendrel
