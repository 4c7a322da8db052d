// SPDX-License-Identifier: MIT
// The lines pendrel writes to the wire trace (platform/trace/wire_trace.h) for the COM-port device
// (initC, getdata, senddata), under the library name "pendrel-com". Every function returns at once
// when the trace is off, and none can fail. The frames are the caller's: they are shown as sent.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/os.h"

namespace rfenc::pendrel::com_wire {

// initC: the port and whether it opened (the OS error is read here, before the trace can change
// it), then the line settings: whether the port's DCB could be read and the new one was taken.
void PortOpened(const char* name, bool opened);
void PortConfigured(bool stateRead, bool stateSet);

void Purged();
// `what`: "request", "header", "data block", "acknowledgement".
void FrameSent(std::string_view what, std::span<const std::uint8_t> frame);
void FrameNotSent(std::string_view what, std::span<const std::uint8_t> frame, int result);
void OutputNotDrained(os::DWORD limitMs, int result);
void Received(std::string_view what, std::span<const std::uint8_t> bytes);
void NoAnswer(std::string_view what, std::span<const std::uint8_t> got, std::size_t wanted,
              os::DWORD windowMs, int result);
void BadSum(std::uint8_t computed, std::uint8_t received, int result);
void NotAcknowledged(int result);

}  // namespace rfenc::pendrel::com_wire
