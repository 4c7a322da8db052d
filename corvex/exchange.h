// SPDX-License-Identifier: MIT
// One command/reply conversation with the encoder, on the link of gPortContext.
#pragma once

#include <cstdint>

#include "corvex/frames.h"
#include "platform/os.h"

namespace rfenc::corvex {

// Pauses between writing a frame and reading its reply.
inline constexpr os::DWORD kReplyPauseMs = 1;
inline constexpr os::DWORD kWriteBlockReplyPauseMs = 2;

// Sends the command and receives its verified reply into `reply`. One attempt: nothing is sent
// or read again. On false the link has already been resynchronised and `reply` means nothing.
//
// Bytes already waiting are thrown away before the command goes out. After a failed exchange
// (the link is out of step) the line must also fall quiet before sending, and a reply counts only
// when no further reply follows it: so a late reply is never taken for a later command's.
bool ExchangeCommand(CommandRecord& command, os::DWORD pauseMs, ReplyRecord& reply);

// Sends a command that gets no reply, after throwing away the bytes already waiting. On false
// the link has already been resynchronised.
bool SendCommand(CommandRecord& command);

}  // namespace rfenc::corvex
