// SPDX-License-Identifier: MIT
#include "corvex/wire_trace.h"

#include <string>
#include <vector>

#include "corvex/frame_text.h"
#include "corvex/link.h"
#include "corvex/results.h"
#include "platform/trace/wire_trace.h"

namespace rfenc::corvex::wire {

namespace {

// Turns the steps of the link into lines of text, tagged as an event, a failure or a direction of
// travel. Two flags decide what may be shown: CommandSent notes whether the command reads a sector
// trailer, and Resynced carries that note over into a second flag that outlives later commands.
// ReplyReceived, ReadFailed and the loose-byte lines consult one or both before printing bytes.
// The calls must therefore follow the order of the exchange, with CommandSent ahead of its reply
// and Resynced ahead of the next command.
constexpr std::string_view kLibrary = "corvex";
constexpr std::uint8_t kBlockReplyKind = 4;

// What the last command was: the reply to a sector trailer read holds keys. Kept under the link
// lock, like everything the exchange touches.
bool gLastReadsTrailer = false;
// A trailer read failed and the link is out of step: its reply may still come, in a drain or
// behind another command's reply.
bool gTrailerReplyAdrift = false;

// The names of the bits of a ClearCommError word.
void AppendErrorWord(std::string& out, os::DWORD errors) {
    trace::AppendHexValue(out, errors, 4);
    struct Bit {
        os::DWORD bit;
        const char* name;
    };
    // The table's order is the order of the names: a word with the parity and framing bits set
    // ends in " (parity error, framing error)".
    static constexpr Bit kBits[] = {{os::kCeRxOver, "receive queue overflow"},
                                    {os::kCeOverrun, "overrun"},
                                    {os::kCeRxParity, "parity error"},
                                    {os::kCeFrame, "framing error"},
                                    {os::kCeBreak, "break"},
                                    {os::kCeIoe, "I/O error"},
                                    {os::kCeMode, "mode error"}};
    std::string names;
    for (const Bit& bit : kBits) {
        if ((errors & bit.bit) != 0) {
            names += (names.empty() ? "" : ", ") + std::string(bit.name);
        }
    }
    if (!names.empty()) {
        out += " (" + names + ")";
    }
}

// Bytes taken off the line outside a reply: shown, unless a trailer's reply may be among them.
void AppendLoose(std::string& out, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    // Loose bytes have no frame to tell whose reply they are, so all of them are withheld until
    // the link is in step again or a port is opened anew.
    if (gTrailerReplyAdrift) {
        out += ": not shown (a sector trailer's reply may be among them) ";
        out += trace::kMaskedNote;
        return;
    }
    out += ": ";
    trace::AppendHex(out, bytes);
}

}  // namespace

void PortOpened(std::string_view name, bool opened) {
    // Taken first: opening the trace may change the OS's last error.
    const os::DWORD error = opened ? 0 : os::GetLastError();
    // Both flags describe replies pending on the earlier link, so they are dropped whether or not
    // the new open succeeded.
    gLastReadsTrailer = false;
    gTrailerReplyAdrift = false;
    trace::Line(kLibrary, opened ? trace::kEvent : trace::kFailure, [&](std::string& out) {
        out += name.empty() ? std::string("open (no port of that index)")
                            : "open \"" + std::string(name) + "\"";
        out += opened ? ": ok" : ": failed, error " + std::to_string(error);
    });
}

void PortConfigured(os::BOOL result) {
    trace::Line(kLibrary, trace::kEvent, [&](std::string& out) {
        out += "settings: queues " + std::to_string(kDriverQueueBytes) + "/" +
               std::to_string(kDriverQueueBytes) + " bytes, " + std::to_string(kLineBaudRate) +
               " baud 8E1, DCB flags ";
        trace::AppendHexValue(out, kLineFlagsLow15, 4);
        out += ", time-outs " + std::to_string(kLineTimeouts.ReadIntervalTimeout) + "/" +
               std::to_string(kLineTimeouts.ReadTotalTimeoutMultiplier) + "/" +
               std::to_string(kLineTimeouts.ReadTotalTimeoutConstant) + "/" +
               std::to_string(kLineTimeouts.WriteTotalTimeoutMultiplier) + "/" +
               std::to_string(kLineTimeouts.WriteTotalTimeoutConstant) + " ms: ";
        out += result != os::kFalse ? "ok" : "refused, the port is closed again";
    });
}

void LineOnOpen(const LineHistory& line) {
    if (line.state == LineState::kInStep) {
        return;
    }
    // Bytes that arrive before the line is in step again may hold a trailer's keys: a reply of a
    // trailer read before the reopen, or of another program's.
    gTrailerReplyAdrift = true;
    trace::Line(kLibrary, trace::kEvent, [&](std::string& out) {
        if (line.state == LineState::kUnknown) {
            out +=
                "line: not known (first open in this process): the first command waits for a "
                "quiet line";
            return;
        }
        out +=
            "line: out of step (an exchange failed before the port was closed): the first "
            "command waits out the late window, " +
            std::to_string(LateWindowLeft(line, os::GetTickCount())) + " ms left";
    });
}

void PortClosed() {
    trace::Line(kLibrary, trace::kEvent, [](std::string& out) { out += "close"; });
}

void Purged(os::DWORD flags, std::string_view why) {
    trace::Line(kLibrary, trace::kEvent, [&](std::string& out) {
        out += (flags & (os::kPurgeTxClear | os::kPurgeTxAbort)) != 0 ? "purge receive and send"
                                                                      : "purge receive";
        out += " (";
        out += why;
        out += ")";
    });
}

void Resynced(os::DWORD lineErrors, os::DWORD windowMs) {
    if (!trace::On()) {
        return;
    }
    if (gLastReadsTrailer) {
        gTrailerReplyAdrift = true;
    }
    trace::Line(kLibrary, trace::kEvent, [&](std::string& out) {
        out += "resync: line error word ";
        AppendErrorWord(out, lineErrors);
        out += ", queues purged; out of step: the next command waits until " +
               std::to_string(windowMs) + " ms after this one was sent and for a quiet line";
    });
}

void BackInStep() {
    gTrailerReplyAdrift = false;
    trace::Line(kLibrary, trace::kEvent,
                [](std::string& out) { out += "in step again: the reply stood alone"; });
}

void Drained(std::span<const std::uint8_t> bytes, os::DWORD windowMs) {
    trace::Line(kLibrary, trace::kEvent, [&](std::string& out) {
        out += "out of step: waited for a quiet line";
        if (windowMs != 0) {
            out += " and the late window (" + std::to_string(windowMs) + " ms)";
        }
        out += ", threw away " + std::to_string(bytes.size()) + " byte" +
               (bytes.size() == 1 ? "" : "s");
        AppendLoose(out, bytes);
    });
}

void CommandSent(std::span<const std::uint8_t> frame) {
    if (!trace::On()) {
        return;
    }
    // Must be set before the reply is traced. Each call replaces the value, so it speaks for the
    // latest command only.
    gLastReadsTrailer = ReadsSectorTrailer(frame);
    trace::Line(kLibrary, trace::kToDevice,
                [&](std::string& out) { out += DescribeCommand(frame); });
}

void CommandNotSent(std::span<const std::uint8_t> frame) {
    if (!trace::On()) {
        return;
    }
    gLastReadsTrailer = false;
    trace::Line(kLibrary, trace::kFailure, [&](std::string& out) {
        out += "write failed: " + DescribeCommand(frame);
        trace::AppendResult(out, kFailed);
    });
}

void ReplyReceived(std::span<const std::uint8_t> header, std::span<const std::uint8_t> body) {
    trace::Line(kLibrary, trace::kFromDevice, [&](std::string& out) {
        std::vector<std::uint8_t> reply(header.begin(), header.end());
        reply.insert(reply.end(), body.begin(), body.end());
        // Only a block reply can carry a trailer's bytes.
        const bool blockReply = header.size() > 2 && (header[2] & 0x1Fu) == kBlockReplyKind;
        out += DescribeReply(reply, blockReply && (gLastReadsTrailer || gTrailerReplyAdrift));
    });
}

void ReadFailed(std::string_view what, os::DWORD wanted, std::span<const std::uint8_t> got,
                const ReadOutcome& outcome) {
    trace::Line(kLibrary, trace::kFailure, [&](std::string& out) {
        out += what;
        out += ": ";
        if (outcome.osError != 0) {
            out += "read failed, error " + std::to_string(outcome.osError) + ", line error word ";
            AppendErrorWord(out, outcome.errors);
        } else if (outcome.got != wanted) {
            out += "time-out after " + std::to_string(outcome.got) + " of " +
                   std::to_string(wanted) + " bytes";
        } else {
            out += "line error word ";
            AppendErrorWord(out, outcome.errors);
        }
        if (!got.empty()) {
            out += ", got ";
            const bool secret = gLastReadsTrailer || gTrailerReplyAdrift;
            trace::AppendMaskedHex(out, got, std::vector<bool>(got.size(), secret));
            if (secret) {
                out += ' ';
                out += trace::kMaskedNote;
            }
        }
        trace::AppendResult(out, kFailed);
    });
}

void ReplyRejected(std::string_view why, std::span<const std::uint8_t> bytes) {
    trace::Line(kLibrary, trace::kFailure, [&](std::string& out) {
        out += "reply rejected: ";
        out += why;
        if (!bytes.empty()) {
            out += ": ";
            trace::AppendHex(out, bytes);
        }
        trace::AppendResult(out, kFailed);
    });
}

void SecondReply(std::uint8_t byte) {
    trace::Line(kLibrary, trace::kFailure, [&](std::string& out) {
        out +=
            "out of step: another reply followed at once, so the one taken may be a late "
            "answer to an earlier command";
        const std::uint8_t first[1] = {byte};
        AppendLoose(out, first);
        trace::AppendResult(out, kFailed);
    });
}

void Judged(Refusal refusal, unsigned got, unsigned wanted) {
    trace::Line(kLibrary, trace::kFailure, [&](std::string& out) {
        switch (refusal) {
            case Refusal::kNotDone:
                out += "not done: status byte " + std::to_string(got) + ", " +
                       std::to_string(wanted) + " means done";
                break;
            case Refusal::kTooShort:
                out += "reply too short: " + std::to_string(got) + " data bytes, " +
                       std::to_string(wanted) + " needed (taken as a stray reply)";
                break;
            case Refusal::kRefused:
                out += "refused: kind " + std::to_string(got) + " instead of " +
                       std::to_string(wanted);
                break;
            case Refusal::kWrongKind:
                out += "wrong kind: " + std::to_string(got) + ", expected " +
                       std::to_string(wanted) + " (taken as a stray reply)";
                break;
        }
        trace::AppendResult(out, kFailed);
    });
}

void ClockAnswer(std::span<const std::uint8_t> bytes) {
    // Silence is traced as an event rather than a failure, and no result is appended.
    if (bytes.empty()) {
        trace::Line(kLibrary, trace::kEvent, [](std::string& out) {
            out += "no answer to the clock command (none is needed)";
        });
        return;
    }
    trace::Line(kLibrary, trace::kFromDevice, [&](std::string& out) {
        trace::AppendHex(out, bytes);
        out += " | answer to the clock command, not judged";
    });
}

}  // namespace rfenc::corvex::wire
