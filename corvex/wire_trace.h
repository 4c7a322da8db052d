// SPDX-License-Identifier: MIT
// The lines corvex writes to the wire trace (platform/trace/wire_trace.h) at each step of the
// link. Every function returns at once when the trace is off, and none can fail.
//
// Keys never reach the trace: frames are shown through frame_text.h, and while the reply to a
// sector trailer read may still be on its way (its exchange failed), bytes taken off the line
// outside a reply are counted, not shown.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "corvex/line_history.h"
#include "platform/os.h"

namespace rfenc::corvex {
struct ReadOutcome;
}  // namespace rfenc::corvex

namespace rfenc::corvex::wire {

void PortOpened(std::string_view name, bool opened);
void PortConfigured(os::BOOL result);
void PortClosed();
// What is known of the line of the port just opened: unless it is in step, the first command
// waits (and bytes thrown away meanwhile are counted, not shown: a trailer's reply may be among
// them).
void LineOnOpen(const LineHistory& line);
// A purge of the port's queues, and why.
void Purged(os::DWORD flags, std::string_view why);
// PortResync: the error word it cleared; the link is out of step from now on, and no command goes
// out for `windowMs` after the failed one was sent.
void Resynced(os::DWORD lineErrors, os::DWORD windowMs);
// An exchange that began out of step ended with its reply standing alone: in step again.
void BackInStep();
// Out of step: bytes thrown away while waiting out the late window (`windowMs` of it were left)
// and for the line to fall quiet before sending.
void Drained(std::span<const std::uint8_t> bytes, os::DWORD windowMs);

void CommandSent(std::span<const std::uint8_t> frame);
void CommandNotSent(std::span<const std::uint8_t> frame);
// A whole reply frame as received (header and body), before it is decoded.
void ReplyReceived(std::span<const std::uint8_t> header, std::span<const std::uint8_t> body);
// A read of `wanted` bytes of `what` that fell short, failed or saw a line error.
void ReadFailed(std::string_view what, os::DWORD wanted, std::span<const std::uint8_t> got,
                const ReadOutcome& outcome);
// A reply turned down before or after decoding (no frame marker, impossible length, bad check),
// with the bytes that show why.
void ReplyRejected(std::string_view why, std::span<const std::uint8_t> bytes);
// Out of step: another byte followed the reply at once, so the reply may be a late one.
void SecondReply(std::uint8_t byte);
// Why an operation turns a decoded reply down.
enum class Refusal {
    kNotDone,    // the status byte says the encoder did not do it
    kTooShort,   // fewer data bytes than the operation takes: a stray reply
    kRefused,    // the encoder's "no" kind
    kWrongKind,  // a kind the operation does not expect: a stray reply
};
// `got` and `wanted`: status bytes, data byte counts or kinds.
void Judged(Refusal refusal, unsigned got, unsigned wanted);
// The bytes read after a clock command, which are taken off the line and not judged.
void ClockAnswer(std::span<const std::uint8_t> bytes);

}  // namespace rfenc::corvex::wire
