// SPDX-License-Identifier: MIT
// Line settings: a DCB turned into termios and back.
//
// The port always runs raw (no line editing, echo, signals or output processing), receives
// (CREAD), ignores the modem status lines (CLOCAL) and marks received errors and breaks (PARMRK)
// so they can be counted. fParity turns on input parity checking (INPCK). Flow control is not
// supported and refused.
#pragma once

#include <termios.h>

#include <optional>

#include "platform/os.h"

namespace rfenc::os::posix {

// The termios speed constant for a baud rate, or nullopt when the rate is not supported.
std::optional<speed_t> SpeedForBaud(DWORD baud);
std::optional<DWORD> BaudForSpeed(speed_t speed);

// Builds the termios for `dcb` on top of `current` (fields the DCB does not speak of are kept).
// Returns 0, or kErrorInvalidParameter when the DCB asks for something the port cannot do.
DWORD DcbToTermios(const DCB& dcb, const termios& current, termios& out);

// The DCB that `settings` describe; fields termios cannot hold come from `base`.
DCB TermiosToDcb(const termios& settings, const DCB& base);

// The DCB of a freshly opened port before any termios field is read into it.
DCB DefaultDcb();

// Whether two termios give the same line, ignoring the c_cflag bits in `ignoredCflag`.
bool SameLineSettings(const termios& a, const termios& b, tcflag_t ignoredCflag);

// The c_cflag bits that a pseudo-terminal does not keep (it forces 8 data bits, no parity).
tcflag_t BitsPseudoTerminalsDrop();

}  // namespace rfenc::os::posix
