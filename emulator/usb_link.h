// The USB encoder as the D2XX driver sees it: a receive queue fed by the encoder core, the line
// settings and the time-outs. Replies are produced as soon as a request is written; each reply
// byte becomes readable at the time it would have crossed the line (with pacing, 11 bits a byte
// at 57600 baud; a delay fault makes a reply late).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "emulator/usb_protocol.h"

namespace rfenc::emu {

inline constexpr std::uint32_t kUsbBaud = 57600;

class UsbLink {
  public:
    using Clock = std::chrono::steady_clock;

    UsbLink(UsbEncoderCore core, bool pacing) : core_(std::move(core)), pacing_(pacing) {}

    // The encoder understands requests only at 57600 baud, 8 data bits, 1 stop bit, space
    // parity; on other settings what the host writes is lost.
    void SetBaudRate(std::uint32_t baud);
    void SetDataCharacteristics(std::uint8_t bits, std::uint8_t stop, std::uint8_t parity);
    // Read time-out 0 returns what has arrived without waiting.
    void SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs);

    void Write(std::span<const std::uint8_t> bytes);
    // Waits up to the read time-out for count bytes; returns how many were read.
    std::size_t Read(std::uint8_t* out, std::size_t count);
    // The bytes that have arrived and wait to be read; a purge drops them (bytes still on their
    // way arrive afterwards, as on a real line).
    std::size_t Waiting();
    void PurgeReceived();

    // The card, when a block write changed it since the last call.
    std::optional<Card> TakeWrittenCard();
    Card CurrentCard();
    // The encoder's visible state as key=value lines (never a key), for tests in other processes.
    std::string StateText();

  private:
    struct Arrival {
        std::uint8_t byte;
        Clock::time_point at;
    };

    std::mutex mutex_;
    UsbEncoderCore core_;
    bool pacing_;
    std::uint32_t baud_ = 9600;  // the chip's setting after opening
    bool lineFormatOk_ = false;
    std::chrono::milliseconds readTimeout_{0};
    std::deque<Arrival> received_;
    Clock::time_point lineFree_{};
};

}  // namespace rfenc::emu
