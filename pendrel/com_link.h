// SPDX-License-Identifier: MIT
// The serial link to the COM-port device: opening its port and the byte-level steps of an exchange.
//
// The library keeps nothing for this link: the port handle belongs to the caller from the moment
// it is returned and comes back with every exchange.
#pragma once

#include <cstdint>
#include <span>

#include "platform/os.h"

namespace rfenc::pendrel {

// Line settings of the COM-port device.
inline constexpr os::DWORD kComBaud = 9600;
inline constexpr os::BYTE kComByteSize = 8;

// Read time-outs let one ReadFile of a byte return within 15 ms when nothing arrives; the
// interval 0xFFFF is merely long (MAXDWORD would mean "return at once").
inline constexpr os::COMMTIMEOUTS kComTimeouts{0xFFFF, 5, 10, 5, 10};

// Ports that initC can open, by index; any other index opens the first.
inline constexpr const char* kComPortNames[] = {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6"};

// The name for a port index; only its low 16 bits count.
const char* ComPortName(std::int32_t portIndex);

// Opens the port exclusively for synchronous I/O and sets its time-outs and line settings.
// Returns the handle, or the invalid handle when the port cannot be opened.
os::Handle OpenComPort(std::int32_t portIndex);

// 8-bit additive sum of the bytes (0 for none).
std::uint8_t Checksum(std::span<const std::uint8_t> bytes);

// True when WriteFile reports every byte written; its own result is not needed.
bool WriteExactly(os::Handle handle, std::span<const std::uint8_t> bytes);

// Waits up to `limitMs` for the port's output queue to empty.
bool DrainOutput(os::Handle port, os::DWORD limitMs);

// Waits up to `windowMs` for one byte, reading it into `target`. A byte that comes in a read that
// ends after the window counts as missing (it is still left in `target`).
bool ReceiveByte(os::Handle port, std::uint8_t& target, os::DWORD windowMs);

}  // namespace rfenc::pendrel
