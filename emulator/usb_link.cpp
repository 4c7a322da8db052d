#include "emulator/usb_link.h"

#include <algorithm>
#include <thread>

#include "emulator/pty_runner.h"

namespace rfenc::emu {

void UsbLink::SetBaudRate(std::uint32_t baud) {
    std::lock_guard lock(mutex_);
    baud_ = baud;
}

void UsbLink::SetDataCharacteristics(std::uint8_t bits, std::uint8_t stop, std::uint8_t parity) {
    std::lock_guard lock(mutex_);
    lineFormatOk_ = bits == 8 && stop == 0 && parity == 4;
}

void UsbLink::SetTimeouts(std::uint32_t readMs, std::uint32_t /*writeMs*/) {
    std::lock_guard lock(mutex_);
    readTimeout_ = std::chrono::milliseconds(readMs);
}

void UsbLink::Write(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    if (baud_ != kUsbBaud || !lineFormatOk_) {
        return;
    }
    const auto now = Clock::now();
    const auto byteTime = pacing_ ? ByteTime(kUsbBaud) : std::chrono::nanoseconds(0);
    for (const Reply& reply : core_.Feed(bytes)) {
        auto at = std::max(now + reply.delay, lineFree_);
        for (std::uint8_t byte : reply.bytes) {
            at += byteTime;
            received_.push_back({byte, at});
        }
        lineFree_ = at;
    }
}

std::size_t UsbLink::Read(std::uint8_t* out, std::size_t count) {
    std::unique_lock lock(mutex_);
    const auto deadline = Clock::now() + readTimeout_;
    for (;;) {
        const auto now = Clock::now();
        std::size_t ready = 0;
        while (ready < received_.size() && ready < count && received_[ready].at <= now) {
            ++ready;
        }
        if (ready == count || now >= deadline) {
            for (std::size_t i = 0; i < ready; ++i) {
                out[i] = received_.front().byte;
                received_.pop_front();
            }
            return ready;
        }
        auto wake = ready < received_.size() ? std::min(received_[ready].at, deadline) : deadline;
        lock.unlock();
        std::this_thread::sleep_until(wake);
        lock.lock();
    }
}

std::size_t UsbLink::Waiting() {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    return static_cast<std::size_t>(
        std::find_if(received_.begin(), received_.end(),
                     [now](const Arrival& arrival) { return arrival.at > now; }) -
        received_.begin());
}

void UsbLink::PurgeReceived() {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    while (!received_.empty() && received_.front().at <= now) {
        received_.pop_front();
    }
}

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
