// SPDX-License-Identifier: MIT
// The USB encoder as the D2XX driver sees it: the FTDI chip between the host and the encoder's
// line, the line settings and the time-outs. Requests are handed to the encoder core as they are
// written. With pacing the link keeps line time both ways:
//   - each request byte crosses the line at 57600 baud, 11 bits a byte, after the bytes written
//     before it; the encoder answers once the request's last byte is in (a delay fault later);
//   - each reply byte takes its byte time back to the chip;
//   - the chip holds what it received until 62 bytes are waiting or its latency timer expires
//     (16 ms unless FT_SetLatencyTimer changed it), see chip_receive_queue.h.
// Without pacing every reply is readable at once, for fast unit tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "emulator/chip_receive_queue.h"
#include "emulator/usb_protocol.h"

namespace rfenc::emu {

inline constexpr std::uint32_t kUsbBaud = 57600;
inline constexpr std::uint32_t kPowerUpBaud = 9600;  // the chip's speed until the host sets one

class UsbLink {
  public:
    using Clock = std::chrono::steady_clock;

    UsbLink(UsbEncoderCore core, bool pacing)
        : core_(std::move(core)), pacing_(pacing), received_(pacing) {}

    // A host opens the device: the chip's settings are as after power-up (9600 baud, no line
    // format, latency timer 16 ms, read time-out 0). The encoder's session and the replies on
    // their way stay: the encoder does not know the host closed its handle.
    void HostOpened();
    // The host closes its handle: what had reached the host goes with it; what is still on the
    // line or in the chip comes in after the next open.
    void HostClosed();

    // The chip's latency timer accepts 1 to 255 ms, as the chip does; other values are refused
    // (false) and change nothing.
    bool SetLatencyTimer(std::uint8_t milliseconds);
    std::uint8_t LatencyTimer();

    // The encoder understands requests only at 57600 baud, 8 data bits, 1 stop bit, space
    // parity; on other settings what the host writes is lost.
    void SetBaudRate(std::uint32_t baud);
    void SetDataCharacteristics(std::uint8_t bits, std::uint8_t stop, std::uint8_t parity);
    // Read time-out 0 returns what has arrived without waiting.
    void SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs);

    void Write(std::span<const std::uint8_t> bytes);
    // Waits up to the read time-out for count bytes; returns how many were read.
    std::size_t Read(std::uint8_t* out, std::size_t count);
    // The bytes that have reached the host and wait to be read. A purge drops them and what the
    // chip holds; bytes still on the line arrive afterwards, as on a real line.
    std::size_t Waiting();
    void PurgeReceived();

    // The card, when a block write changed it since the last call.
    std::optional<Card> TakeWrittenCard();
    Card CurrentCard();
    // The encoder's visible state as key=value lines (never a key), for tests in other processes.
    std::string StateText();

  private:
    // Queues one reply; its first byte leaves the encoder at `from`.
    void QueueReply(const Reply& reply, Clock::time_point from, std::chrono::nanoseconds byteTime);

    std::mutex mutex_;
    UsbEncoderCore core_;
    bool pacing_;
    std::uint32_t baud_ = kPowerUpBaud;
    bool lineFormatOk_ = false;
    std::chrono::milliseconds readTimeout_{0};
    ChipReceiveQueue received_;
    Clock::time_point toEncoderFree_{};    // when the last request byte is at the encoder
    Clock::time_point fromEncoderFree_{};  // when the last reply byte is at the chip
};

}  // namespace rfenc::emu
