// SPDX-License-Identifier: MIT
// How an operation judges the encoder's reply to its command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "corvex/frames.h"
#include "platform/os.h"

namespace rfenc::corvex {

struct ReplyRule {
    std::uint8_t successKind;
    std::optional<std::uint8_t> refusalKind;  // the encoder's "no": -1 without a resync
    bool statusInD0;                          // success only when data byte 0 is 1
    std::size_t dataBytes;                    // data bytes the operation takes from the reply
};

// Runs the exchange and judges its reply. kOk means the reply is of the success kind, carries
// the data the operation needs and (if asked) says yes: the caller may write its outputs.
// Otherwise kFailed; a kind the rule does not know, or a success reply too short for the data
// the operation copies (the encoder is out of step), resynchronises the link first. A status in
// d0 is record byte 2 as it stands, so a short status reply is a plain refusal.
std::int32_t ExchangeAndJudge(CommandRecord& command, os::DWORD pauseMs, const ReplyRule& rule,
                              ReplyRecord& reply);

}  // namespace rfenc::corvex
