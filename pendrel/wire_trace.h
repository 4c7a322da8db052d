// SPDX-License-Identifier: MIT
// The lines pendrel writes to the wire trace (platform/trace/wire_trace.h) for the USB encoder:
// the driver it bound, opening, purges and drains, each request and reply, and why a transaction
// or command failed. Every function returns at once when the trace is off, and none can fail.
//
// Keys never reach the trace: requests and replies are shown through request_text.h, and while the
// reply to a sector trailer read may still be on its way (its transaction failed), bytes taken off
// the line outside a reply are counted, not shown.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "include/pendrel.h"
#include "pendrel/driver.h"
#include "pendrel/line_states.h"

namespace rfenc::pendrel::wire {

// Binding: where the driver came from ("RFENC_D2XX=/path", "libftd2xx.so", ...), and either the
// bound driver or why it was not bound.
void DriverBound(std::string_view source, const D2xxDriver& driver);
void DriverNotBound(std::string_view source, std::string_view why);

void NoDriver();
void DevicesListed(FT_STATUS status, std::uint32_t count);
void DeviceListed(std::size_t index, const char* serial, bool candidate);
// One candidate: FT_OpenEx's status, then (when it opened) the line settings' statuses.
void DeviceOpened(const char* serial, FT_STATUS open, FT_STATUS baud, FT_STATUS line,
                  ReaderHandle reader);
// The chip's latency timer: kept at `current` ms, set to `wanted` ms with `status` (a refusal
// `retried` with a longer value next), or left alone because the driver cannot set it
// (`settable` false).
void LatencyTimer(bool settable, std::optional<std::uint8_t> current, std::uint8_t wanted,
                  std::optional<FT_STATUS> status, bool retried = false);
void NoEncoderOpened();
// What is known of the line of the device just opened: unless it is in step, the first request
// waits (and bytes thrown away meanwhile are counted, not shown: a trailer's reply may be among
// them).
void LineOnOpen(const LineRecord& line, std::uint64_t nowMs);
void DeviceClosed(ReaderHandle reader);

void ReceivePurged();
void ReceiveNotPurged();
// Bytes read and thrown away, and why (waiting before a request, out of step, ...).
void Discarded(std::string_view why, std::span<const std::uint8_t> bytes);

void RequestSent(std::span<const std::uint8_t> request);
void RequestNotSent(std::span<const std::uint8_t> request, FT_STATUS status, std::uint32_t written,
                    int result);
void ReplyReceived(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply);
void ReplyNotReceived(std::span<const std::uint8_t> request, FT_STATUS status,
                      std::span<const std::uint8_t> got, std::size_t wanted, int result);
// More bytes came right behind the reply, so it is not known to answer this request.
void BytesBehindReply(std::span<const std::uint8_t> request, bool outOfStep, int result);
// The link of this handle is out of step after a failed transaction (no request for
// kLateReplyBoundMs after it was sent), or in step again.
void StepChanged(bool outOfStep, bool wasOutOfStep);

// A command that judged a sound reply and found it says no.
enum class Refusal {
    kNoAcknowledgement,  // the reply is not 02 4F
    kNotDone,            // the status byte is not 00
    kBadSum,             // the data bytes do not add up to their sum byte
};
void Refused(Refusal refusal, int result);

}  // namespace rfenc::pendrel::wire
