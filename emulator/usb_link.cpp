// SPDX-License-Identifier: MIT
#include "emulator/usb_link.h"

#include <algorithm>
#include <thread>

#include "emulator/pty_runner.h"

namespace rfenc::emu {

namespace {

// The shortest latency timer the chip takes (libftdi1 and Linux's ftdi_sio set 1 ms).
constexpr std::uint8_t kMinLatencyMs = 1;

}  // namespace

void UsbLink::HostOpened() {
    std::lock_guard lock(mutex_);
    baud_ = kPowerUpBaud;
    lineFormatOk_ = false;
    readTimeout_ = std::chrono::milliseconds(0);
    received_.SetLatency(ChipReceiveQueue::kDefaultLatency);
}

void UsbLink::HostClosed() {
    std::lock_guard lock(mutex_);
    received_.Purge(Clock::now());
}

void UsbLink::SetBaudRate(std::uint32_t baud) {
    std::lock_guard lock(mutex_);
    baud_ = baud;
}

void UsbLink::SetDataCharacteristics(std::uint8_t bits, std::uint8_t stop, std::uint8_t parity) {
    std::lock_guard lock(mutex_);
    // In D2XX codes, stop 0 means one stop bit and parity 4 means space.
    lineFormatOk_ = bits == 8 && stop == 0 && parity == 4;
}

// The write time-out is ignored because Write never waits; it only works out arrival times.
void UsbLink::SetTimeouts(std::uint32_t readMs, std::uint32_t /*writeMs*/) {
    std::lock_guard lock(mutex_);
    readTimeout_ = std::chrono::milliseconds(readMs);
}

bool UsbLink::SetLatencyTimer(std::uint8_t milliseconds) {
    if (milliseconds < kMinLatencyMs) {
        return false;
    }
    std::lock_guard lock(mutex_);
    received_.SetLatency(std::chrono::milliseconds(milliseconds));
    return true;
}

std::uint8_t UsbLink::LatencyTimer() {
    std::lock_guard lock(mutex_);
    return static_cast<std::uint8_t>(received_.latency().count());
}

// Returns at once even with pacing: the core handles the bytes now, and line time exists only as
// time stamps on the queued replies. At 11 bits a byte and 57600 baud a byte takes about 191 us,
// so a five-byte request reaches the encoder about 955 us after the line is free.
void UsbLink::Write(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    // Lost bytes never reach the core, so they neither count as malformed nor take up line time.
    if (baud_ != kUsbBaud || !lineFormatOk_) {
        return;
    }
    const auto byteTime = pacing_ ? ByteTime(kUsbBaud) : std::chrono::nanoseconds(0);
    // Byte by byte: a reply starts once the last byte of its request is at the encoder.
    auto atEncoder = std::max(Clock::now(), toEncoderFree_);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        atEncoder += byteTime;
        for (const Reply& reply : core_.Feed(bytes.subspan(i, 1))) {
            QueueReply(reply, atEncoder, byteTime);
        }
    }
    // The next Write starts from here, so back-to-back requests queue up instead of overlapping.
    toEncoderFree_ = atEncoder;
}

void UsbLink::QueueReply(const Reply& reply, Clock::time_point from,
                         std::chrono::nanoseconds byteTime) {
    // A reply waits for both its own delay and the end of the reply before it. With from at 10 ms,
    // a delay of 5 ms and the line free at 12 ms, sending starts at 15 ms and the first byte
    // arrives one byte time later.
    auto atChip = std::max(from + reply.delay, fromEncoderFree_);
    for (std::uint8_t byte : reply.bytes) {
        atChip += byteTime;
        received_.Arrive(byte, atChip);
    }
    fromEncoderFree_ = atChip;
}

std::size_t UsbLink::Read(std::uint8_t* out, std::size_t count) {
    std::unique_lock lock(mutex_);
    const auto deadline = Clock::now() + readTimeout_;
    for (;;) {
        const auto now = Clock::now();
        const std::size_t ready = std::min(count, received_.Readable(now));
        // A full count returns early; at the deadline the caller gets whatever is readable,
        // possibly nothing. With a time-out of 0 the deadline has already passed on the first
        // round.
        if (ready == count || now >= deadline) {
            return received_.Take(out, ready, now);
        }
        // If the queue holds more than is readable, sleep until the next byte becomes readable,
        // but not past the deadline.
        const auto wake =
            ready < received_.Size() ? std::min(received_.ReadableAt(ready), deadline) : deadline;
        // Sleeping without the mutex lets other calls run meanwhile. They may add or purge bytes,
        // so the loop works everything out again after locking.
        lock.unlock();
        std::this_thread::sleep_until(wake);
        lock.lock();
    }
}

std::size_t UsbLink::Waiting() {
    std::lock_guard lock(mutex_);
    return received_.Readable(Clock::now());
}

void UsbLink::PurgeReceived() {
    std::lock_guard lock(mutex_);
    received_.Purge(Clock::now());
}

// The call clears the flag, so several writes between two calls yield one card with their combined
// result.
std::optional<Card> UsbLink::TakeWrittenCard() {
    std::lock_guard lock(mutex_);
    if (!core_.TakeCardWritten()) {
        return std::nullopt;
    }
    return core_.GetEncoder().GetCard();
}

Card UsbLink::CurrentCard() {
    std::lock_guard lock(mutex_);
    return core_.GetEncoder().GetCard();
}

std::string UsbLink::StateText() {
    std::lock_guard lock(mutex_);
    const UsbCounters& c = core_.Counters();
    const UsbDisplay& d = core_.Display();
    const Encoder& e = core_.GetEncoder();
    std::string digits;
    for (std::size_t i = 0; i < d.digits.size(); ++i) {
        if (i != 0) {
            digits += ' ';
        }
        digits += std::to_string(d.digits[i]);
    }
    auto sector = e.AuthenticatedSector();
    // Built line by line: GCC 12 at -O3 warns falsely on long chains of string operator+.
    std::string text;
    auto line = [&text](const char* key, const std::string& value) {
        text.append(key).append("=").append(value).append("\n");
    };
    line("commands", std::to_string(c.commands));
    line("replies", std::to_string(c.replies));
    line("malformed", std::to_string(c.malformed));
    line("beeps", std::to_string(c.beeps));
    line("last_beep", std::to_string(c.lastBeep));
    line("display", digits);
    line("display_magnitude", std::to_string(d.magnitude));
    line("display_updates", std::to_string(d.updates));
    line("card_present", e.CardPresent() ? "1" : "0");
    line("auth_sector", sector ? std::to_string(*sector) : "none");
    return text;
}

}  // namespace rfenc::emu
