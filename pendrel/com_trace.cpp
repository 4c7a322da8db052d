// SPDX-License-Identifier: MIT
#include "pendrel/com_trace.h"

#include <string>

#include "pendrel/com_link.h"
#include "platform/trace/wire_trace.h"

namespace rfenc::pendrel::com_wire {

namespace {

// Passed to each trace::Line call below, so the COM-port lines all carry the same library name.
constexpr std::string_view kLibrary = "pendrel-com";

}  // namespace

void PortOpened(const char* name, bool opened) {
    // Taken first: opening the trace may change the OS's last error.
    const os::DWORD error = opened ? 0 : os::GetLastError();
    // The lambda captures by reference, so it relies on trace::Line running it before returning.
    trace::Line(kLibrary, opened ? trace::kEvent : trace::kFailure, [&](std::string& out) {
        out += "open ";
        out += name;
        out += opened ? ": ok" : ": failed, error " + std::to_string(error);
    });
}

void PortConfigured(bool stateRead, bool stateSet) {
    trace::Line(kLibrary, trace::kEvent, [&](std::string& out) {
        // These figures come from the constants, not from the port: 65535/5/10/5/10 ms and 9600
        // baud. Data bits, parity and stop bits are fixed text, so a change to the DCB in
        // OpenComPort needs the same change here.
        out += "settings: time-outs " + std::to_string(kComTimeouts.ReadIntervalTimeout) + "/" +
               std::to_string(kComTimeouts.ReadTotalTimeoutMultiplier) + "/" +
               std::to_string(kComTimeouts.ReadTotalTimeoutConstant) + "/" +
               std::to_string(kComTimeouts.WriteTotalTimeoutMultiplier) + "/" +
               std::to_string(kComTimeouts.WriteTotalTimeoutConstant) + " ms, " +
               std::to_string(kComBaud) + " baud 8 data bits space parity 1 stop bit: ";
        // stateRead is tested first because OpenComPort leaves stateSet false when the read fails,
        // which would otherwise show as a refusal.
        out += !stateRead ? "the port's settings could not be read, left as they are"
                          : (stateSet ? "ok" : "refused by the port (it is handed over anyway)");
    });
}

// Called just before PurgeComm, so the line announces the purge and says nothing of its outcome.
void Purged() {
    trace::Line(kLibrary, trace::kEvent, [](std::string& out) { out += "purge receive"; });
}

void FrameSent(std::string_view what, std::span<const std::uint8_t> frame) {
    trace::Line(kLibrary, trace::kToDevice, [&](std::string& out) {
        trace::AppendHex(out, frame);
        out += " | ";
        out += what;
    });
}

void FrameNotSent(std::string_view what, std::span<const std::uint8_t> frame, int result) {
    trace::Line(kLibrary, trace::kFailure, [&](std::string& out) {
        out += what;
        out += " not written whole: ";
        trace::AppendHex(out, frame);
        trace::AppendResult(out, result);
    });
}

void OutputNotDrained(os::DWORD limitMs, int result) {
    trace::Line(kLibrary, trace::kFailure, [&](std::string& out) {
        out += "output not sent within " + std::to_string(limitMs) + " ms";
        trace::AppendResult(out, result);
    });
}

// Logged before the bytes are checked, so a bad reply leaves this line followed by a failure line.
void Received(std::string_view what, std::span<const std::uint8_t> bytes) {
    trace::Line(kLibrary, trace::kFromDevice, [&](std::string& out) {
        trace::AppendHex(out, bytes);
        out += " | ";
        out += what;
    });
}

void NoAnswer(std::string_view what, std::span<const std::uint8_t> got, std::size_t wanted,
              os::DWORD windowMs, int result) {
    trace::Line(kLibrary, trace::kFailure, [&](std::string& out) {
        out += what;
        out += ": time-out after " + std::to_string(got.size()) + " of " + std::to_string(wanted) +
               " bytes (" + std::to_string(windowMs) + " ms per byte)";
        if (!got.empty()) {
            out += ": ";
            trace::AppendHex(out, got);
        }
        trace::AppendResult(out, result);
    });
}

void BadSum(std::uint8_t computed, std::uint8_t received, int result) {
    trace::Line(kLibrary, trace::kFailure, [&](std::string& out) {
        out += "bad check: the reply bytes add up to ";
        trace::AppendHex(out, std::span(&computed, 1));
        out += ", its sum byte is ";
        trace::AppendHex(out, std::span(&received, 1));
        trace::AppendResult(out, result);
    });
}

void NotAcknowledged(int result) {
    trace::Line(kLibrary, trace::kFailure, [&](std::string& out) {
        out += "not acknowledged (the answer is not 02 4F)";
        trace::AppendResult(out, result);
    });
}

}  // namespace rfenc::pendrel::com_wire
