// SPDX-License-Identifier: MIT
// The serial link to the encoder: opening and configuring the COM port, the two I/O primitives
// every exchange uses, and the recovery step every failed exchange runs.
//
// The port is opened for overlapped I/O, but each primitive waits for (or gives up on) its own
// I/O before returning, so callers see a synchronous link.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/os.h"

namespace rfenc::corvex {

// Line and driver settings, fixed for every encoder.
inline constexpr os::DWORD kLineBaudRate = 57600;
inline constexpr os::DWORD kDriverQueueBytes = 1024;
inline constexpr os::DWORD kPurgeAll =
    os::kPurgeTxAbort | os::kPurgeRxAbort | os::kPurgeTxClear | os::kPurgeRxClear;
inline constexpr os::COMMTIMEOUTS kLineTimeouts{20, 20, 100, 20, 100};
// The low 15 bits of the DCB flag word: binary, parity check, TX continue on XOFF, error
// character replacement, abort on error; no flow control, DTR and RTS off.
inline constexpr os::DWORD kLineFlagsLow15 = 0x4483;

// Device name for a port index: "COM1:" .. "COM10:" for 0 .. 9, empty for any other value.
std::string_view PortName(std::uint32_t portIndex);

// Opens and configures the port of `portIndex` into gPortContext. 1 when the link is open.
int OpenPort(std::uint32_t portIndex, std::int32_t baud);

// Applies the fixed line settings; `baud` is ignored (always 57600). SetCommState's result.
os::BOOL ConfigurePort(os::Handle port, std::int32_t baud);

// Writes `count` bytes. 1 when they were written, else 0 (the port's error word cleared).
int PortWrite(os::Handle port, const std::uint8_t* bytes, os::DWORD count);

// What a read saw, for the wire trace.
struct ReadOutcome {
    os::DWORD got = 0;      // bytes that came
    os::DWORD errors = 0;   // the port's error word, when it was read
    os::DWORD osError = 0;  // the OS error of a failed read, else 0
};

// Reads exactly `count` bytes: `count` on success, 0 for a short read, a negative code for a
// failed read (-1) or a line error during the read (-1 .. -7). `outcome`, when given, tells what
// the read saw.
std::int32_t PortRead(os::Handle port, std::uint8_t* buffer, os::DWORD count,
                      ReadOutcome* outcome = nullptr);

// Brings the link back into a known state after a failed exchange: pause, clear, purge. Marks
// the link out of step, since the missing reply may still come.
void PortResync();

// Throws away the bytes already waiting in the receive queue: whatever they are, they are not the
// reply to the command about to be sent.
void DiscardWaitingInput();

// Waits for one byte under the port's read time-outs (at most 120 ms); true when one came. The
// byte is consumed (and left in *byte when given).
bool ByteArrives(std::uint8_t* byte = nullptr);

// rf_init and rf_exit.
std::intptr_t LinkInit(std::int32_t portIndex, std::int32_t baud);
void LinkExit();

}  // namespace rfenc::corvex
