// SPDX-License-Identifier: MIT
#include "pendrel/wire_trace.h"

#include <atomic>
#include <cstring>
#include <string>

#include "pendrel/request_text.h"
#include "pendrel/usb_link.h"
#include "platform/trace/wire_trace.h"

namespace rfenc::pendrel::wire {

namespace {

constexpr std::string_view kLibrary = "pendrel";

// A sector trailer read failed: its reply may still come, in a drain or behind another reply,
// until a link that was out of step is in step again.
std::atomic<bool> gTrailerReplyAdrift{false};

// FT_OK gives "ok"; another code keeps its number, so 4 gives "status 4".
void AppendStatus(std::string& out, FT_STATUS status) {
    out += status == FT_OK ? "ok" : "status " + std::to_string(status);
}

// Bytes taken off the line outside a reply to `request`.
void AppendLoose(std::string& out, std::span<const std::uint8_t> bytes, bool secret) {
    // The whole run is withheld, not just part of it, because loose bytes cannot be matched to the
    // request they answer.
    if (secret) {
        out += "not shown (a sector trailer's reply may be among them) ";
        out += trace::kMaskedNote;
        return;
    }
    trace::AppendHex(out, bytes);
}

// A reply is masked if its own request reads a sector trailer, or if an earlier trailer reply is
// still adrift and may have been taken in its place. Relaxed order is enough, since the flag
// publishes no other data.
bool MaySecret(std::span<const std::uint8_t> request) {
    return ReadsSectorTrailer(request) || gTrailerReplyAdrift.load(std::memory_order_relaxed);
}

}  // namespace

// The two optional operations are named because they decide how DiscardReceived empties the queue
// and whether BytesWaiting can tell anything at all.
void DriverBound(std::string_view source, const D2xxDriver& driver) {
    trace::Line(kLibrary, trace::kEvent, [&](std::string& out) {
        out += "driver: ";
        out += source;
        out += ": bound; FT_Purge ";
        out += driver.purge != nullptr ? "yes" : "no";
        out += ", FT_GetQueueStatus ";
        out += driver.getQueueStatus != nullptr ? "yes" : "no";
    });
}

void DriverNotBound(std::string_view source, std::string_view why) {
    trace::Line(kLibrary, trace::kEvent, [&](std::string& out) {
        out += "driver: ";
        out += source;
        out += ": not bound (";
        out += why;
        out += ")";
    });
}

void NoDriver() {
    trace::Line(kLibrary, trace::kFailure, [](std::string& out) {
        out += "open: no D2XX driver was bound -> no encoder (rf_init gives 0)";
    });
}

void DevicesListed(FT_STATUS status, std::uint32_t count) {
    // An empty list with FT_OK is an ordinary event, logged as "0 listed". The failure line then
    // comes from NoEncoderOpened, after the search has found nothing.
    trace::Line(kLibrary, status == FT_OK ? trace::kEvent : trace::kFailure, [&](std::string& out) {
        out += "list devices: ";
        if (status != FT_OK) {
            AppendStatus(out, status);
            out += " -> no encoder (rf_init gives 0)";
            return;
        }
        out += std::to_string(count) + " listed";
    });
}

void DeviceListed(std::size_t index, const char* serial, bool candidate) {
    trace::Line(kLibrary, trace::kEvent, [&](std::string& out) {
        // The length is bounded by the buffer size of 16, so text without a terminator is not read
        // past its end.
        out += "device " + std::to_string(index) + ": serial \"" +
               std::string(serial, strnlen(serial, kSerialBufferSize)) + "\"";
        out += candidate ? ": an encoder" : ": not an encoder (no Q9 in its serial)";
    });
}

void DeviceOpened(const char* serial, FT_STATUS open, FT_STATUS baud, FT_STATUS line,
                  ReaderHandle reader) {
    // OpenAndConfigure passes FT_OK for steps it did not reach, so the one status that is not
    // FT_OK belongs to the step that failed.
    const bool ok = open == FT_OK && baud == FT_OK && line == FT_OK;
    trace::Line(kLibrary, ok ? trace::kEvent : trace::kFailure, [&](std::string& out) {
        out += "open \"" + std::string(serial, strnlen(serial, kSerialBufferSize)) + "\": ";
        AppendStatus(out, open);
        // Only steps that were tried are reported. After a failed open no settings appear, and
        // after a refused baud rate the line format is left out, although its status reads FT_OK.
        if (open == FT_OK) {
            out += "; settings " + std::to_string(kEncoderBaud) + " baud: ";
            AppendStatus(out, baud);
            if (baud == FT_OK) {
                out += ", 8 data bits 1 stop bit space parity: ";
                AppendStatus(out, line);
            }
        }
        if (ok) {
            out += "; handle ";
            trace::AppendHexValue(out, static_cast<std::uint64_t>(reader), 1);
        } else {
            // An open that failed has no handle to close. For a refused setting, this line is
            // written just before OpenAndConfigure closes the device.
            out += open == FT_OK ? "; closed again" : "";
            out += " (the next encoder is tried)";
        }
    });
}

void LatencyTimer(bool settable, std::optional<std::uint8_t> current, std::uint8_t wanted,
                  std::optional<FT_STATUS> status, bool retried) {
    trace::Line(kLibrary, trace::kEvent, [&](std::string& out) {
        out += "latency timer: ";
        if (!settable) {
            out += "the driver cannot set it; left as the chip has it";
        } else if (!status) {
            out += "kept at " + std::to_string(current.value_or(0)) + " ms";
        } else {
            out += "set to " + std::to_string(wanted) + " ms: ";
            AppendStatus(out, *status);
            if (*status != FT_OK) {
                out += retried ? " (a longer one is tried)" : " (left as the chip has it)";
            }
        }
    });
}

void NoEncoderOpened() {
    trace::Line(kLibrary, trace::kFailure,
                [](std::string& out) { out += "open: no encoder opened (rf_init gives 0)"; });
}

void LineOnOpen(const LineRecord& line, std::uint64_t nowMs) {
    if (line.state == LineState::kInStep) {
        return;
    }
    gTrailerReplyAdrift.store(true, std::memory_order_relaxed);
    trace::Line(kLibrary, trace::kEvent, [&](std::string& out) {
        if (line.state == LineState::kUnknown) {
            out +=
                "line: not known (first open in this process): the first request waits for a "
                "quiet line";
            return;
        }
        out +=
            "line: out of step (a transaction failed before the handle was closed): the first "
            "request waits out the late window, " +
            std::to_string(LateWindowLeft(line, nowMs)) + " ms left";
    });
}

void DeviceClosed(ReaderHandle reader) {
    trace::Line(kLibrary, trace::kEvent, [&](std::string& out) {
        out += "close handle ";
        trace::AppendHexValue(out, static_cast<std::uint64_t>(reader), 1);
    });
}

void ReceivePurged() {
    trace::Line(kLibrary, trace::kEvent,
                [](std::string& out) { out += "purge receive (FT_Purge)"; });
}

void ReceiveNotPurged() {
    trace::Line(kLibrary, trace::kEvent, [](std::string& out) {
        out += "receive not purged: the driver has neither FT_Purge nor FT_GetQueueStatus";
    });
}

void Discarded(std::string_view why, std::span<const std::uint8_t> bytes) {
    trace::Line(kLibrary, trace::kEvent, [&](std::string& out) {
        out += "threw away " + std::to_string(bytes.size()) + " byte" +
               (bytes.size() == 1 ? "" : "s") + " (";
        out += why;
        out += "): ";
        // These bytes were drained outside any exchange, so there is no request to judge them by
        // and the flag alone decides whether they are shown.
        AppendLoose(out, bytes, gTrailerReplyAdrift.load(std::memory_order_relaxed));
    });
}

void RequestSent(std::span<const std::uint8_t> request) {
    trace::Line(kLibrary, trace::kToDevice,
                [&](std::string& out) { out += DescribeRequest(request); });
}

void RequestNotSent(std::span<const std::uint8_t> request, FT_STATUS status, std::uint32_t written,
                    int result) {
    if (!trace::On()) {
        return;
    }
    if (ReadsSectorTrailer(request)) {
        gTrailerReplyAdrift.store(true, std::memory_order_relaxed);
    }
    trace::Line(kLibrary, trace::kFailure, [&](std::string& out) {
        out += "write failed: ";
        AppendStatus(out, status);
        out += ", " + std::to_string(written) + " of " + std::to_string(request.size()) +
               " bytes written: " + DescribeRequest(request);
        trace::AppendResult(out, result);
    });
}

void ReplyReceived(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply) {
    // The request is needed here because the reply's bytes alone do not tell whether they hold a
    // trailer.
    trace::Line(kLibrary, trace::kFromDevice,
                [&](std::string& out) { out += DescribeReply(reply, MaySecret(request)); });
}

void ReplyNotReceived(std::span<const std::uint8_t> request, FT_STATUS status,
                      std::span<const std::uint8_t> got, std::size_t wanted, int result) {
    if (!trace::On()) {
        return;
    }
    const bool secret = MaySecret(request);
    if (ReadsSectorTrailer(request)) {
        gTrailerReplyAdrift.store(true, std::memory_order_relaxed);
    }
    trace::Line(kLibrary, trace::kFailure, [&](std::string& out) {
        out += "reply: ";
        if (status != FT_OK) {
            out += "read failed: ";
            AppendStatus(out, status);
            out += ", ";
        }
        out += (status == FT_OK ? "time-out after " : "") + std::to_string(got.size()) + " of " +
               std::to_string(wanted) + " bytes";
        if (!got.empty()) {
            out += ": ";
            AppendLoose(out, got, secret);
        }
        trace::AppendResult(out, result);
    });
}

void BytesBehindReply(std::span<const std::uint8_t> request, bool outOfStep, int result) {
    if (!trace::On()) {
        return;
    }
    if (ReadsSectorTrailer(request)) {
        gTrailerReplyAdrift.store(true, std::memory_order_relaxed);
    }
    trace::Line(kLibrary, trace::kFailure, [&](std::string& out) {
        out += outOfStep ? "out of step: another reply followed, so the one taken may be a late "
                           "answer to an earlier request"
                         : "more bytes were waiting behind the reply, so it is not known to "
                           "answer this request";
        trace::AppendResult(out, result);
    });
}

void StepChanged(bool outOfStep, bool wasOutOfStep) {
    if (outOfStep == wasOutOfStep || !trace::On()) {
        return;
    }
    if (!outOfStep) {
        gTrailerReplyAdrift.store(false, std::memory_order_relaxed);
    }
    trace::Line(kLibrary, trace::kEvent, [&](std::string& out) {
        out += outOfStep ? "out of step: the next request waits until " +
                               std::to_string(kLateReplyBoundMs) +
                               " ms after this one was sent, and for a quiet line"
                         : std::string("in step again: the reply stood alone");
    });
}

void Refused(Refusal refusal, int result) {
    trace::Line(kLibrary, trace::kFailure, [&](std::string& out) {
        switch (refusal) {
            case Refusal::kNoAcknowledgement:
                out += "not acknowledged (the reply is not 02 4F)";
                break;
            case Refusal::kNotDone:
                out += "not done (the status byte is not 00)";
                break;
            case Refusal::kBadSum:
                out += "bad check: the data bytes do not add up to their sum byte";
                break;
        }
        trace::AppendResult(out, result);
    });
}

}  // namespace rfenc::pendrel::wire
