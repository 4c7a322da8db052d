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
bool ExchangeCommand(CommandRecord& command, os::DWORD pauseMs, ReplyRecord& reply);

// Sends a command that gets no reply. On false the link has already been resynchronised.
bool SendCommand(CommandRecord& command);

}  // namespace rfenc::corvex
