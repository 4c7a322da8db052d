// SPDX-License-Identifier: MIT
#include "corvex/device_ops.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "corvex/exchange.h"
#include "corvex/frames.h"
#include "corvex/hex_rules.h"
#include "corvex/link.h"
#include "corvex/pc_clock.h"
#include "corvex/port_context.h"
#include "corvex/results.h"
#include "corvex/verdict.h"
#include "corvex/wire_trace.h"

namespace rfenc::corvex {

namespace {

// Handles the commands that concern the encoder itself: beep, clock and status. Only the status
// query judges its reply through a ReplyRule; the beep and the clock commands succeed once their
// command is sent. QueryStatus first sets the clock through SetClockHex, then pauses and asks for
// the status, all on the one shared port.
constexpr os::DWORD kBeepPauseMs = 18;
constexpr os::DWORD kClockAnswerPauseMs = 2;
constexpr os::DWORD kClockAnswerBytes = 3;
constexpr os::DWORD kClockToStatusPauseMs = 2;
constexpr std::size_t kStatusBytes = 5;
constexpr std::size_t kStatusBufferTest = 5;
constexpr std::uint8_t kKindStatus = 8;

constexpr ReplyRule kStatusRule{kKindStatus, std::nullopt, false, kStatusBytes};

// Reads kSetClockPayload bytes from the pointer, so callers must supply that many. It only sends
// and leaves the answer on the line.
bool SendClock(const std::uint8_t* bytes) {
    CommandRecord command;
    command.SetCode(kCmdSetClock);
    std::memcpy(command.Payload(), bytes, kSetClockPayload);
    return SendCommand(command);
}

// Writes 10 characters and a terminator, so the caller needs room for 11. A byte 0x3C gives
// StatusChar(3), then StatusChar(12).
void WriteStatusText(const std::uint8_t* data, char* statusText) {
    for (std::size_t i = 0; i < kStatusBytes; ++i) {
        statusText[2 * i] = StatusChar(data[i] >> 4u);
        statusText[2 * i + 1] = StatusChar(data[i] & 0x0Fu);
    }
    statusText[2 * kStatusBytes] = '\0';
}

}  // namespace

std::int32_t Beep() {
    if (!LinkIsOpen()) {
        return kLinkClosed;
    }
    CommandRecord command;
    command.SetCode(kCmdBeep);
    if (!SendCommand(command)) {
        return kFailed;
    }
    os::Sleep(kBeepPauseMs);
    return kOk;  // any answer stays unread in the input queue
}

std::int32_t SetClock(const std::uint8_t* clockBytes) {
    if (!LinkIsOpen()) {
        return kLinkClosed;
    }
    // Only null is refused, since a zero is allowed among raw clock bytes.
    if (clockBytes == nullptr) {
        return kBadBuffer;
    }
    return SendClock(clockBytes) ? kOk : kFailed;
}

std::int32_t SetClockHex(const char* clockText) {
    if (!LinkIsOpen()) {
        return kLinkClosed;
    }
    // A text that ends early would make us read past the caller's string.
    if (clockText == nullptr || ZeroWithin(clockText, 2 * kSetClockPayload)) {
        return kBadBuffer;
    }
    std::array<std::uint8_t, kSetClockPayload> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = RuleAByte(clockText[2 * i], clockText[2 * i + 1]);
    }
    if (!SendClock(bytes.data())) {
        return kFailed;
    }
    os::Sleep(kClockAnswerPauseMs);
    // The encoder's answer is read only to take it off the line; its content is not judged.
    std::array<std::uint8_t, kClockAnswerBytes> answer{};
    ReadOutcome outcome;
    // A short or missing answer does not change the result, and the count is capped at 3 so that
    // the traced span stays inside the array.
    PortRead(gPortContext.port, answer.data(), kClockAnswerBytes, &outcome);
    wire::ClockAnswer(std::span(answer).first(std::min(outcome.got, kClockAnswerBytes)));
    return kOk;
}

std::int32_t QueryStatus(char* statusText, bool checkBuffer) {
    if (!LinkIsOpen()) {
        return kLinkClosed;
    }
    // Null is refused in either case; checkBuffer only decides whether the first 5 characters must
    // be non-zero.
    if (statusText == nullptr || (checkBuffer && ZeroWithin(statusText, kStatusBufferTest))) {
        return kBadBuffer;
    }
    // Bring the encoder's clock into step with the PC; its outcome never decides the query.
    ClockText now{};
    if (PcClockText(now)) {
        // SetClockHex also reads the clock's answer, which keeps those bytes from standing ahead
        // of the status reply.
        SetClockHex(now.data());
    }
    os::Sleep(kClockToStatusPauseMs);

    CommandRecord command;
    command.SetCode(kCmdStatus);
    ReplyRecord reply;
    const std::int32_t result = ExchangeAndJudge(command, kReplyPauseMs, kStatusRule, reply);
    if (result == kOk) {
        WriteStatusText(reply.Data(), statusText);
    }
    return result;
}

}  // namespace rfenc::corvex
