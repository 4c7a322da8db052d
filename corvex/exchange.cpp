// SPDX-License-Identifier: MIT
#include "corvex/exchange.h"

#include <algorithm>
#include <array>

#include "corvex/link.h"
#include "corvex/port_context.h"
#include "corvex/wire_trace.h"

namespace rfenc::corvex {

namespace {

constexpr os::DWORD kHeaderBytes = 3;
constexpr unsigned kMaxBody = 128;
constexpr int kReadAttempts = 1;
// The most bytes the driver's input queue can hold: draining stops there even on a line that
// never falls quiet.
constexpr int kMaxDrainedBytes = 1024;

// Before a command on a link that is out of step: no command goes out until the late window of
// the failed one has passed and the line has been quiet for one read time-out; every byte that
// arrives meanwhile is thrown away, so that the reply read next belongs to this command.
void WaitOutLateReplies() {
    std::array<std::uint8_t, kMaxDrainedBytes> drained{};
    std::size_t count = 0;
    const os::DWORD window = LateWindowLeft(*gPortContext.line, os::GetTickCount());
    // Each quiet read lasts a read time-out (at least 100 ms); this many cover the longest window
    // and the quiet read after it, even on a port whose reads fail at once.
    constexpr int kMaxQuietReads = static_cast<int>(kLateReplyBoundMs / 100) + 2;
    int quietReads = 0;
    while (count < drained.size()) {
        if (ByteArrives(&drained[count])) {
            ++count;
            continue;
        }
        if (++quietReads >= kMaxQuietReads ||
            LateWindowLeft(*gPortContext.line, os::GetTickCount()) == 0) {
            break;
        }
    }
    wire::Drained(std::span(drained).first(count), window);
}

// After a reply on a link that is out of step: a serial encoder answers commands in order, so
// when another reply follows at once, the one just taken was a late answer to an earlier
// command and ours is the one behind it. Which is which cannot be told for sure: fail.
bool ReplyStandsAlone() {
    std::uint8_t byte = 0;
    if (!ByteArrives(&byte)) {
        return true;
    }
    wire::SecondReply(byte);
    return false;
}

std::span<const std::uint8_t> Received(const std::uint8_t* bytes, const ReadOutcome& outcome,
                                       os::DWORD wanted) {
    return {bytes, std::min(outcome.got, wanted)};
}

bool ReceiveReply(ReplyRecord& reply) {
    std::uint8_t* r = reply.bytes.data();
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        ReadOutcome header;
        if (PortRead(gPortContext.port, r, kHeaderBytes, &header) !=
            static_cast<int>(kHeaderBytes)) {
            wire::ReadFailed("reply header", kHeaderBytes, Received(r, header, kHeaderBytes),
                             header);
            PortResync();
            continue;
        }
        const std::array<std::uint8_t, kHeaderBytes> received{r[0], r[1], r[2]};
        if ((r[0] & kFrameMarker) == 0) {
            wire::ReplyRejected("no frame marker", received);
            break;
        }
        // Keep the reply length less 1 and the kind; the body lands from byte 2 on.
        r[0] = static_cast<std::uint8_t>((r[1] & 0x7Fu) - 1u);
        r[1] = static_cast<std::uint8_t>(r[2] & 0x7Fu);
        const auto body = static_cast<std::uint8_t>(r[0] - 2u);
        if (body < 1 || body > kMaxBody) {
            wire::ReplyRejected("impossible length byte", received);
            break;
        }
        ReadOutcome rest;
        if (PortRead(gPortContext.port, r + 2, body, &rest) != static_cast<int>(body)) {
            wire::ReadFailed("reply body", body, Received(r + 2, rest, body), rest);
            PortResync();
            continue;
        }
        wire::ReplyReceived(received, std::span(r + 2, body));
        if (DecodeReply(reply) == 0) {
            wire::ReplyRejected("bad check", {});
            continue;
        }
        return true;
    }
    PortResync();
    return false;
}

// Encodes the command and writes its frame; on false the link has been resynchronised.
bool WriteCommand(CommandRecord& command) {
    const std::uint8_t length = EncodeCommand(command);
    const std::span<const std::uint8_t> frame(command.bytes.data(), length);
    const int written = PortWrite(gPortContext.port, command.bytes.data(), length);
    // A write that failed may still have put the whole frame on the line: its late window counts
    // from here too.
    gPortContext.lastSentTick = os::GetTickCount();
    if (written == 0) {
        wire::CommandNotSent(frame);
        PortResync();
        return false;
    }
    wire::CommandSent(frame);
    return true;
}

}  // namespace

bool ExchangeCommand(CommandRecord& command, os::DWORD pauseMs, ReplyRecord& reply) {
    const bool wasOutOfStep = gPortContext.line->state != LineState::kInStep;
    DiscardWaitingInput();
    if (wasOutOfStep) {
        WaitOutLateReplies();
    }
    if (!WriteCommand(command)) {
        return false;
    }
    os::Sleep(pauseMs);
    if (!ReceiveReply(reply)) {
        return false;
    }
    if (wasOutOfStep) {
        if (!ReplyStandsAlone()) {
            PortResync();
            return false;
        }
        MarkInStep(*gPortContext.line);
        wire::BackInStep();
    }
    return true;
}

bool SendCommand(CommandRecord& command) {
    DiscardWaitingInput();
    return WriteCommand(command);
}

}  // namespace rfenc::corvex
