// SPDX-License-Identifier: MIT
// The USB link to the encoder: finding and opening it, and one request/reply exchange.
#pragma once

#include <cstdint>
#include <span>

#include "include/pendrel.h"

namespace rfenc::pendrel {

// Results of UsbTransact.
inline constexpr int kTransactOk = 0;
inline constexpr int kTransactWriteFailed = 3;
inline constexpr int kTransactReadFailed = 4;

// Serial-number text that marks a listed USB device as the encoder.
inline constexpr char kEncoderMatch[] = "Q9";

inline constexpr std::uint32_t kEncoderBaud = 57600;
inline constexpr std::uint32_t kTimeoutBaseMs = 1000;
// The chip's latency timer: 1 ms, as Linux's own USB-serial driver sets it for low latency, and
// 2 ms where the driver refuses 1 (FTDI's D2XX driver takes 2 to 255).
inline constexpr std::uint8_t kLatencyTimerMs = 1;
inline constexpr std::uint8_t kLatencyTimerFallbackMs = 2;
// The driver's list holds at most this many serial-number strings of this size.
inline constexpr std::size_t kMaxListedDevices = 255;
inline constexpr std::size_t kSerialBufferSize = 16;

// The first listed device whose serial contains kEncoderMatch and that opens and takes the line
// settings, or 0. Its chip's latency timer is then set to kLatencyTimerMs where the driver
// offers and accepts it, else to kLatencyTimerFallbackMs where the driver accepts that.
ReaderHandle OpenEncoder();

// Closes the handle; the driver's verdict is not needed.
void CloseEncoder(ReaderHandle reader);

// Writes the whole request, then reads exactly reply.size() bytes, each under its own time-out.
// Returns kTransactOk, kTransactWriteFailed (nothing read) or kTransactReadFailed (failed, short,
// or followed by more bytes, so not known to answer this request).
//
// Transactions on one handle take turns. Each starts by throwing away what is already waiting.
// After a failed one the handle is out of step: the next waits for the line to fall quiet before
// writing, and listens a moment after its reply for a second one, which would show that the
// first was a late answer to an earlier request.
int UsbTransact(ReaderHandle reader, std::span<const std::uint8_t> request,
                std::span<std::uint8_t> reply);

}  // namespace rfenc::pendrel
